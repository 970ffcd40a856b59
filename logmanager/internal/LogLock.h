// The log's lock, and what the end of the process asks of it.
#pragma once

namespace LogManager::internal {

// The one lock of the log pipeline, held from a finished line to its last output. A critical
// section: it is recursive, so that an output may log and change the channels' lists from inside
// Write; it can be tried, which exit-time code needs; a waiter sleeps in the kernel, where
// Windows' scheduler lets a lower-priority holder run, so that a render thread waiting for a
// background logger never spins against it. Built on first use and never
// destroyed, so that lines logged by static destructors at exit still find it.
void EnterLogLock();
bool TryEnterLogLock();
// Tries again until the time is up, for code that must never wait without a bound.
bool TryEnterLogLockFor(unsigned long milliseconds);
void LeaveLogLock();
// True when the thread holds the lock now.
bool LogLockHeldBy(unsigned long threadId);

// True once ExitProcess has ended the other threads, wherever they were.
bool ProcessEnding();

// Set once a module's own copy of the library has given back what it took from the process: its
// module is unloading, and lines then reach only the debugger. Beside that teardown, in
// logmanager/SharedLog.cpp.
extern bool copyTornDown;

// Holds the lock, or, while the process ends, only tries it: a thread that ExitProcess ended
// mid-line holds it for good, and waiting for it would hang the exit. Whoever does not get it
// gives up what needed it.
class Locked {
public:
    Locked();
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_;
};

}  // namespace LogManager::internal
