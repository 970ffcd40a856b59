#include "Std/internal/SharedStrings.h"

#include "Std/Platform.h"

#include "Std/internal/FormatLock.h"

namespace {

// A critical section: it guards one formatting at a time, is held only while the buffer is
// printed into and copied, and is never entered twice by one thread.
class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&section_); }
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

CriticalSection FormatLock;

const StrUtils::internal::SharedStrings ownStrings = {
    StdLib::internal::HeaderFor<StrUtils::internal::SharedStrings>(),
    &StrUtils::internal::OwnEmptyString,
    &StrUtils::internal::OwnFormatBuffer,
    &StrUtils::internal::OwnWideFormatBuffer,
    [] { FormatLock.lock(); },
    [] { FormatLock.unlock(); },
};

}  // namespace

extern "C" __declspec(dllexport) const StdLib::internal::TableHeader* Kelvarn2SharedStrings() {
    return &ownStrings.header;
}

namespace StrUtils::internal {

const SharedStrings& ProcessStrings() {
    return StdLib::internal::ProcessTable("Kelvarn2SharedStrings", ownStrings);
}

FormatLockGuard::FormatLockGuard() { ProcessStrings().lockFormat(); }
FormatLockGuard::~FormatLockGuard() { ProcessStrings().unlockFormat(); }

}  // namespace StrUtils::internal
