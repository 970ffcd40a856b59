#include "logmanager/internal/LogLock.h"

#include "Std/Platform.h"

namespace LogManager::internal {
namespace {

CRITICAL_SECTION* NewSection() {
    auto* built = new CRITICAL_SECTION;
    // No spin count: spinning waiters take the cores that the holder and the game need (measured
    // worse while an output is called under the log's lock).
    ::InitializeCriticalSection(built);
    return built;
}

CRITICAL_SECTION& LogLock() {
    static CRITICAL_SECTION* const section = NewSection();
    return *section;
}

CRITICAL_SECTION& ListLock() {
    static CRITICAL_SECTION* const section = NewSection();
    return *section;
}

}  // namespace

void EnterLogLock() { ::EnterCriticalSection(&LogLock()); }
bool TryEnterLogLock() { return ::TryEnterCriticalSection(&LogLock()) != FALSE; }

bool TryEnterLogLockFor(unsigned long milliseconds) {
    DWORD start = ::GetTickCount();  // the difference holds across the 32-bit count's wrap
    while (!TryEnterLogLock()) {
        if (::GetTickCount() - start >= milliseconds) return false;
        ::Sleep(1);
    }
    return true;
}

void LeaveLogLock() { ::LeaveCriticalSection(&LogLock()); }

ListLocked::ListLocked() : held_(true) {
    if (ProcessEnding()) {
        held_ = ::TryEnterCriticalSection(&ListLock()) != FALSE;
        return;
    }
    ::EnterCriticalSection(&ListLock());
}

ListLocked::~ListLocked() {
    if (held_) ::LeaveCriticalSection(&ListLock());
}

bool ProcessEnding() {
    using Query = BOOLEAN(WINAPI*)();
    static const Query query =
        GetProcAs<Query>(::GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress");
    return query && query();
}

Locked::Locked() : held_(false) {
    if (copyTornDown) return;
    if (ProcessEnding()) {
        held_ = TryEnterLogLock();
        return;
    }
    EnterLogLock();
    held_ = true;
}

Locked::~Locked() {
    if (held_) LeaveLogLock();
}

}  // namespace LogManager::internal
