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

using namespace StrUtils::internal;

const SharedStrings ownStrings = {
    StdLib::internal::HeaderFor<SharedStrings>(kSharedStringsVersion),
    &OwnEmptyString,
    &OwnFormatBuffer,
    &OwnWideFormatBuffer,
    [] { FormatLock.lock(); },
    [] { FormatLock.unlock(); },
    &OwnANSIToWide,
    &OwnWideToANSI,
    &OwnDocumentsFolder,
    &OwnProfileFolderName,
};

}  // namespace

namespace StrUtils::internal {

K2_PROCESS_TABLE(ProcessStrings, Kelvarn2SharedStrings, ownStrings)

FormatLockGuard::FormatLockGuard() { ProcessStrings().lockFormat(); }
FormatLockGuard::~FormatLockGuard() { ProcessStrings().unlockFormat(); }

}  // namespace StrUtils::internal
