#include "Std/internal/FormatLock.h"

#include "Std/Platform.h"

namespace {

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

}  // namespace

namespace StrUtils::internal {

FormatLockGuard::FormatLockGuard() { FormatLock.lock(); }
FormatLockGuard::~FormatLockGuard() { FormatLock.unlock(); }

}  // namespace StrUtils::internal
