// FormatLock guards the shared narrow formatting buffer from static initialisation to process
// exit. It lives apart from the formatting (Std/SharedStrings.cpp), so that the formatting itself
// builds on any platform.
#pragma once

namespace StrUtils::internal {

// Holds the process's FormatLock while it lives.
class FormatLockGuard {
public:
    FormatLockGuard();
    ~FormatLockGuard();
    FormatLockGuard(const FormatLockGuard&) = delete;
    FormatLockGuard& operator=(const FormatLockGuard&) = delete;
};

}  // namespace StrUtils::internal
