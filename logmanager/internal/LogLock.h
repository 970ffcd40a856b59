// The log's lock, and what the end of the process asks of it.
#pragma once

namespace LogManager::internal {

// The log's lock, held while a line is with the outputs added to the channels, so that they
// receive one line at a time. A critical section: it is recursive, so that an output may log and
// change the channels' lists from inside Write; it can be tried, which exit-time code needs; a
// waiter sleeps in the kernel, where Windows' scheduler lets a lower-priority holder run, so that
// a render thread waiting for a background logger never spins against it. Built on first use and
// never destroyed, so that lines logged by static destructors at exit still find it.
void EnterLogLock();
bool TryEnterLogLock();
// Tries again until the time is up, for code that must never wait without a bound.
bool TryEnterLogLockFor(unsigned long milliseconds);
void LeaveLogLock();
// How long a module that unloads, under the loader lock, waits for a thread to come out of its
// outputs.
constexpr unsigned long kUnloadWaitMs = 5000;

// The channels' lists and which output a thread is calling, held for a few instructions at a
// time and never across a call out of the library: a module that unloads, under the loader lock,
// takes its outputs off with it alone, never waiting for the log's lock, whose holder may be
// inside an output that waits for the loader lock. A critical section, built like the log's; while
// the process ends it is only tried, as the log's is.
class ListLocked {
public:
    ListLocked();
    ~ListLocked();
    ListLocked(const ListLocked&) = delete;
    ListLocked& operator=(const ListLocked&) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_;
};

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
