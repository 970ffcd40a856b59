// The streams behind GetDebugStream() and GetErrorStream(): characters become lines in a buffer of
// the calling thread's own, so that half-built lines of two threads never mix.
#include "logmanager/internal/ThreadStreams.h"

#include <utility>
#include <vector>

#include "Std/Platform.h"

#include "Std/internal/SystemFunctions.h"
#include "logmanager/LogManager.h"
#include "logmanager/internal/LogLock.h"

namespace {

using LogManager::internal::Locked;

constexpr size_t kInitialLineSize = 1024;

// One thread's streams. A thread that ends hands them back for the next thread; they are freed
// only with this copy of the library, so a reference to them never dangles while it lives.
struct ThreadStreams {
    DebugStreamBuf debugBuffer{LogManager::DebugChannel};
    DebugStreamBuf errorBuffer{LogManager::ErrorChannel};
    std::ostream debug{&debugBuffer};
    std::ostream error{&errorBuffer};
    ThreadStreams* nextFree = nullptr;  // in the free list or the list of late streams
    ThreadStreams* nextAll = nullptr;   // every streams object this copy made
    // For streams taken after their thread's exit hook ran: that thread, whose end gives them back.
    HANDLE lateThread = nullptr;
};

// Guarded by the log's lock.
ThreadStreams* freeStreams = nullptr;
ThreadStreams* lateStreams = nullptr;
ThreadStreams* allStreams = nullptr;

// What the previous thread left behind is forgotten: its unended lines and its format flags.
void Forget(ThreadStreams* streams) {
    const std::ostream defaults(nullptr);
    for (std::ostream* stream : {&streams->debug, &streams->error}) {
        stream->copyfmt(defaults);
        stream->clear();
    }
    streams->debugBuffer.DropLine();
    streams->errorBuffer.DropLine();
}

// Streams taken after their thread's exit hook ran go back once that thread has ended.
void TakeBackEndedLateStreams() {
    for (ThreadStreams** link = &lateStreams; *link;) {
        ThreadStreams* streams = *link;
        if (::WaitForSingleObject(streams->lateThread, 0) != WAIT_OBJECT_0) {
            link = &streams->nextFree;
            continue;
        }
        *link = streams->nextFree;
        ::CloseHandle(std::exchange(streams->lateThread, nullptr));
        Forget(streams);
        streams->nextFree = freeStreams;
        freeStreams = streams;
    }
}

// lateThread: a handle to the calling thread when its exit hook has run already, else null.
ThreadStreams* TakeStreams(HANDLE lateThread) {
    Locked lock;
    if (!lock) return new ThreadStreams;  // the process ends: kept for good
    TakeBackEndedLateStreams();
    ThreadStreams* streams = freeStreams;
    if (streams) {
        freeStreams = streams->nextFree;
    } else {
        streams = new ThreadStreams;
        streams->nextAll = allStreams;
        allStreams = streams;
    }
    streams->nextFree = nullptr;
    if (lateThread) {
        streams->lateThread = lateThread;
        streams->nextFree = lateStreams;
        lateStreams = streams;
    }
    return streams;
}

void GiveBackStreams(ThreadStreams* streams) {
    Forget(streams);
    Locked lock;
    if (!lock) return;
    streams->nextFree = freeStreams;
    freeStreams = streams;
}

// The thread's streams are kept in a thread slot, which stays readable while the thread's exit
// destructors run, where the compiler's thread-local variables may already be gone. The
// thread-exit hook is a fibre-local slot with a callback, which (unlike a thread-local object
// with a destructor) does not keep the module loaded. 32-bit Windows XP has no fibre-local slots:
// there every thread's streams are taken as those of a thread whose hook has run, and go back
// once the thread has ended, which costs a handle to each logging thread while it runs and a look
// at the ended ones whenever a thread first logs.
using FlsCallback = void(WINAPI*)(void*);
using FlsAllocFunction = DWORD(WINAPI*)(FlsCallback);
using FlsSetValueFunction = BOOL(WINAPI*)(DWORD, void*);
using FlsFreeFunction = BOOL(WINAPI*)(DWORD);
constexpr DWORD kNoSlot = 0xFFFFFFFF;  // TLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES

struct ThreadSlots {
    DWORD streams = kNoSlot;
    DWORD exitHook = kNoSlot;
    FlsSetValueFunction setHook = nullptr;
    FlsFreeFunction freeHook = nullptr;
};

// Marks a thread whose exit hook has run, in its streams slot.
void* const kEnded = reinterpret_cast<void*>(1);

ThreadSlots threadSlots;
bool slotsBuilt = false;
bool unloading = false;  // the exit hook's slot is being freed: its callback then does nothing

const ThreadSlots& Slots();

void WINAPI ThreadEnded(void* value) {
    if (unloading || LogManager::internal::copyTornDown) return;
    ::TlsSetValue(Slots().streams, kEnded);
    GiveBackStreams(static_cast<ThreadStreams*>(value));
}

const ThreadSlots& Slots() {
    static const bool built = [] {
        using StdLib::internal::SystemFunction;
        threadSlots.streams = ::TlsAlloc();
        auto allocHook = SystemFunction<FlsAllocFunction>(L"kernel32.dll", "FlsAlloc");
        threadSlots.setHook = SystemFunction<FlsSetValueFunction>(L"kernel32.dll", "FlsSetValue");
        threadSlots.freeHook = SystemFunction<FlsFreeFunction>(L"kernel32.dll", "FlsFree");
        if (allocHook && threadSlots.setHook && threadSlots.freeHook)
            threadSlots.exitHook = allocHook(&ThreadEnded);
        slotsBuilt = true;
        return true;
    }();
    (void)built;
    return threadSlots;
}

ThreadStreams* StreamsOf(const ThreadSlots& slots) {
    void* value = ::TlsGetValue(slots.streams);
    if (value && value != kEnded) return static_cast<ThreadStreams*>(value);
    ThreadStreams* streams = nullptr;
    if (value == kEnded || slots.exitHook == kNoSlot) {
        // A thread-exit destructor logs after the hook, or there is no hook: the streams go back
        // once the thread ends.
        streams = TakeStreams(::OpenThread(SYNCHRONIZE, FALSE, ::GetCurrentThreadId()));
    } else {
        streams = TakeStreams(nullptr);
        slots.setHook(slots.exitHook, streams);
    }
    ::TlsSetValue(slots.streams, streams);
    return streams;
}

ThreadStreams& ThisThreadsStreams() {
    DWORD lastError = ::GetLastError();  // logging leaves the caller's last error alone
    ThreadStreams* streams = nullptr;
    if (LogManager::internal::copyTornDown) {
        // Static destructors of a module that run after its copy was torn down share one pair,
        // which is never freed; their lines reach only the debugger.
        static ThreadStreams* const shared = new ThreadStreams;
        streams = shared;
    } else {
        streams = StreamsOf(Slots());
    }
    ::SetLastError(lastError);
    return *streams;
}

// A null text sets a stream's badbit, which would silence every later line of the stream.
std::ostream& Good(std::ostream& stream) {
    if (stream.rdstate()) stream.clear();
    return stream;
}

}  // namespace

DebugStreamBuf::DebugStreamBuf(int channelIndex)
    : buffer(kInitialLineSize, '\0'),
      length(0),
      channel(channelIndex),
      spare(kInitialLineSize, '\0') {}

DebugStreamBuf::~DebugStreamBuf() = default;

DebugStreamBuf::int_type DebugStreamBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = static_cast<char>(ch & 0xFF);
    if (c != '\r' && c != '\n') {
        if (length + 4 >= buffer.size()) buffer.resize(buffer.size() * 2, '\0');
        buffer[length++] = c;
        return ch;
    }
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    buffer[length + 2] = '\0';
    length = 0;
    if (lineInChannel) {
        // A line of this stream logged while its previous line is with the channel: it is copied
        // to follow that line, which stays untouched in the spare buffer.
        LogManager::WriteLine(channel, buffer.data());
        return ch;
    }
    buffer.swap(spare);
    lineInChannel = true;
    struct Returned {
        bool& flag;
        ~Returned() { flag = false; }
    } returned{lineInChannel};
    LogManager::WriteLine(channel, spare.data());
    return ch;
}

namespace LogManager::internal {

std::ostream& OwnDebugStream() { return Good(ThisThreadsStreams().debug); }
std::ostream& OwnErrorStream() { return Good(ThisThreadsStreams().error); }

void ReleaseThreadStreams() {
    if (slotsBuilt) {
        unloading = true;
        if (threadSlots.exitHook != kNoSlot) threadSlots.freeHook(threadSlots.exitHook);
        ::TlsFree(threadSlots.streams);
    }
    while (ThreadStreams* streams = allStreams) {
        allStreams = streams->nextAll;
        if (streams->lateThread) ::CloseHandle(streams->lateThread);
        delete streams;
    }
    freeStreams = lateStreams = nullptr;
}

}  // namespace LogManager::internal
