#include "logmanager/internal/LogLock.h"

#include <atomic>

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

// Who holds the log's lock, and how often: recorded by the holder itself, as a critical section's
// own fields are the platform's and undocumented. Written only under the lock; read by the crash
// line from another thread.
std::atomic<DWORD> logLockOwner{0};
int logLockDepth = 0;

void Entered() {
    if (logLockDepth++ == 0) logLockOwner.store(::GetCurrentThreadId(), std::memory_order_release);
}

}  // namespace

void EnterLogLock() {
    ::EnterCriticalSection(&LogLock());
    Entered();
}

bool TryEnterLogLock() {
    if (!::TryEnterCriticalSection(&LogLock())) return false;
    Entered();
    return true;
}

bool TryEnterLogLockFor(unsigned long milliseconds) {
    DWORD start = ::GetTickCount();  // the difference holds across the 32-bit count's wrap
    while (!TryEnterLogLock()) {
        if (::GetTickCount() - start >= milliseconds) return false;
        ::Sleep(1);
    }
    return true;
}

bool LogLockHeldBy(unsigned long threadId) {
    return threadId != 0 && logLockOwner.load(std::memory_order_acquire) == threadId;
}

void LeaveLogLock() {
    if (--logLockDepth == 0) logLockOwner.store(0, std::memory_order_release);
    ::LeaveCriticalSection(&LogLock());
}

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
