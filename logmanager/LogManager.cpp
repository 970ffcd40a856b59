#include "logmanager/LogManager.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Std/Platform.h"

#include "logmanager/FileOutput.h"
#include "logmanager/internal/CrashLog.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the module this copy of the library is linked into

namespace {

constexpr size_t kInitialLineSize = 1024;
// Lines logged by outputs while they receive a line logged by outputs, and so on: past this depth
// they are dropped, so that an output that logs on every line it sees ends.
constexpr int kMaxNesting = 8;
// Lines logged from inside the delivery of one line, at most.
constexpr size_t kMaxNestedLines = 4096;

// Set once this copy has given back what it took: its module is unloading. Lines then reach only
// the debugger.
bool tornDown = false;

// A platform function looked up at run time, null where the platform lacks it.
template <typename Function>
Function LookUp(const wchar_t* module, const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(module), name)));
}

// True once ExitProcess has ended the other threads, wherever they were.
bool ProcessEnding() {
    using Query = BOOLEAN(WINAPI*)();
    static const Query query = LookUp<Query>(L"ntdll.dll", "RtlDllShutdownInProgress");
    return query && query();
}

// The one lock of the log pipeline. It is recursive, so that an output may change the channels'
// lists. It is held only for the outputs' writes of one line, a few microseconds, so a waiter spins
// and yields rather than sleeping on a kernel object: handing the lock to a sleeping waiter costs
// more than the line, and every other logging thread would wait through that hand-over too.
// Trivially destructible, so that lines logged by static destructors at exit still find it.
class LogLock {
public:
    bool TryEnter() {
        LONG self = static_cast<LONG>(::GetCurrentThreadId());
        if (owner_ == self) {
            ++depth_;
            return true;
        }
        if (owner_ != 0 || ::InterlockedCompareExchange(&owner_, self, 0) != 0) return false;
        depth_ = 1;
        return true;
    }
    void Enter() {
        for (int tries = 0; !TryEnter(); ++tries) {
            if (tries < 200) {
                YieldProcessor();
            } else {
                ::Sleep(tries < 20000 ? 0 : 1);  // a long hold (an output that waits) costs no CPU
            }
        }
    }
    void Leave() {
        if (--depth_ == 0) ::InterlockedExchange(&owner_, 0);
    }

private:
    volatile LONG owner_ = 0;  // the holder's thread id; 0 when free
    int depth_ = 0;
};

LogLock logLock;

// Holds the lock, or, while the process ends, only tries it: a thread that ExitProcess ended
// mid-line holds it for good, and waiting for it would hang the exit. Whoever does not get it
// gives up what needed it.
class Locked {
public:
    Locked() : held_(Enter()) {}
    ~Locked() {
        if (held_) logLock.Leave();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return held_; }

private:
    static bool Enter() {
        if (tornDown) return false;
        if (ProcessEnding()) return logLock.TryEnter();
        logLock.Enter();
        return true;
    }
    bool held_;
};

// Lines completed by static destructors after the table is gone still reach the debugger, and
// never a destroyed output. Guarded by the lock.
bool channelsDestroyed = false;

int OptionsFor(const wchar_t* name) {
    bool absolute = name && name[0] && name[1] &&
                    ((name[0] == L'\\' && name[1] == L'\\') ||
                     (name[0] >= 0x41 && name[0] <= 0x7A && name[1] == L':'));
    return absolute ? LogManager::FileOutput::AutoFlush | LogManager::FileOutput::TimeStamp
                    : LogManager::FileOutput::ExeFolder | LogManager::FileOutput::AutoFlush |
                          LogManager::FileOutput::TimeStamp;
}

struct ChannelTable {
    LogManager::Channel channels[2] = {LogManager::Channel(GetDebugLogFileName()),
                                       LogManager::Channel(GetErrorLogFileName())};
};

// Destroys the table at exit. While the process ends with the lock held by an ended thread the
// table is left as it is: its files need no closing, every line is in them already.
struct ChannelTableOwner {
    ChannelTable* table = new ChannelTable;
    ~ChannelTableOwner() {
        Locked lock;
        if (!lock) return;
        channelsDestroyed = true;
        delete table;
    }
};

// One thread's streams. A thread that ends hands them back for the next thread; they are freed
// only with the copy of the library, so a reference to them never dangles while it lives.
struct ThreadStreams {
    DebugStreamBuf debugBuffer{LogManager::DebugChannel};
    DebugStreamBuf errorBuffer{LogManager::ErrorChannel};
    std::ostream debug{&debugBuffer};
    std::ostream error{&errorBuffer};
    ThreadStreams* nextFree = nullptr;  // in the free list or the list of late streams
    ThreadStreams* nextAll = nullptr;   // every streams object this copy made
    HANDLE lateThread = nullptr;        // taken after its thread's exit hook ran: that thread
};

// Guarded by the lock.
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

// The thread's streams and its delivery are kept in platform thread slots: those stay readable
// while the thread's exit destructors run, where the compiler's thread-local variables may already
// be gone. The thread-exit hook is a fibre-local slot with a callback, which (unlike a
// thread-local object with a destructor) does not keep the module loaded; where the platform has
// none, a thread's streams stay with it.
struct FiberCalls {
    decltype(&::FlsAlloc) alloc = nullptr;
    decltype(&::FlsSetValue) setValue = nullptr;
    decltype(&::FlsFree) free = nullptr;
};

FiberCalls LookUpFiberCalls() {
    FiberCalls calls;
    calls.alloc = LookUp<decltype(&::FlsAlloc)>(L"kernel32.dll", "FlsAlloc");
    calls.setValue = LookUp<decltype(&::FlsSetValue)>(L"kernel32.dll", "FlsSetValue");
    calls.free = LookUp<decltype(&::FlsFree)>(L"kernel32.dll", "FlsFree");
    if (!calls.alloc || !calls.setValue || !calls.free) return FiberCalls();
    return calls;
}

// Marks a thread whose exit hook has run, in its streams slot.
void* const kEnded = reinterpret_cast<void*>(1);

struct ThreadSlots {
    DWORD streams = TLS_OUT_OF_INDEXES;
    DWORD delivery = TLS_OUT_OF_INDEXES;  // the line the thread is delivering
    DWORD exitHook = FLS_OUT_OF_INDEXES;
    FiberCalls fibers;
};

ThreadSlots threadSlots;
bool slotsBuilt = false;
bool unloading = false;  // the exit hook's slot is being freed: its callback then does nothing

const ThreadSlots& Slots();

void WINAPI ThreadEnded(void* value) {
    if (unloading || tornDown) return;
    ::TlsSetValue(Slots().streams, kEnded);
    GiveBackStreams(static_cast<ThreadStreams*>(value));
}

const ThreadSlots& Slots() {
    static const bool built = [] {
        threadSlots.streams = ::TlsAlloc();
        threadSlots.delivery = ::TlsAlloc();
        threadSlots.fibers = LookUpFiberCalls();
        if (threadSlots.fibers.alloc) threadSlots.exitHook = threadSlots.fibers.alloc(&ThreadEnded);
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
    if (value == kEnded) {
        // A thread-exit destructor logs after the hook: the streams go back once the thread ends.
        streams = TakeStreams(::OpenThread(SYNCHRONIZE, FALSE, ::GetCurrentThreadId()));
    } else {
        streams = TakeStreams(nullptr);
        if (slots.exitHook != FLS_OUT_OF_INDEXES) slots.fibers.setValue(slots.exitHook, streams);
    }
    ::TlsSetValue(slots.streams, streams);
    return streams;
}

ThreadStreams& ThisThreadsStreams() {
    DWORD lastError = ::GetLastError();  // logging leaves the caller's last error alone
    ThreadStreams* streams = nullptr;
    if (tornDown) {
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

// Frees what this copy of the library took from the process when the module that links it
// unloads: its thread slots and its streams. The executable's copy, and a module's while
// the process ends, leave them to the end of the process. Built during static initialisation, so
// that it is destroyed after every object this copy builds on first use.
struct CopyTeardown {
    ~CopyTeardown() {
        bool isExecutable = reinterpret_cast<HMODULE>(&__ImageBase) == ::GetModuleHandleW(nullptr);
        if (isExecutable || ProcessEnding()) return;
        {
            Locked lock;
            if (!lock) return;
            if (slotsBuilt) {
                unloading = true;
                if (threadSlots.exitHook != FLS_OUT_OF_INDEXES)
                    threadSlots.fibers.free(threadSlots.exitHook);
                ::TlsFree(threadSlots.streams);
                ::TlsFree(threadSlots.delivery);
            }
            while (ThreadStreams* streams = allStreams) {
                allStreams = streams->nextAll;
                if (streams->lateThread) ::CloseHandle(streams->lateThread);
                delete streams;
            }
            freeStreams = lateStreams = nullptr;
            tornDown = true;
        }
    }
} copyTeardown;

// A null text sets a stream's badbit, which would silence every later line of the stream.
std::ostream& Good(std::ostream& stream) {
    if (stream.rdstate()) stream.clear();
    return stream;
}

// The line a thread is delivering, and the lines its outputs logged meanwhile, which follow it.
struct Delivering {
    struct Line {
        int channel;
        int depth;
        std::string text;
    };
    int depth = 0;           // of the line being delivered
    std::vector<Line> next;  // a vector: an empty one allocates nothing, unlike a deque
    size_t delivered = 0;    // of next
    bool dropped = false;

    void Queue(int channel, const char* text) {
        if (depth >= kMaxNesting || next.size() >= kMaxNestedLines) {
            dropped = true;
            return;
        }
        next.push_back({channel, depth + 1, text});
    }
};

// An output that throws is reported once for the whole process.
void ReportThrowingOutput() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        ::OutputDebugStringA("A log output threw from Write; its lines go on to the others.\r\n");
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
    if (delivering) {
        // A line of this stream logged while its previous line is delivered: it is copied to
        // follow that line, which stays untouched in the spare buffer.
        LogManager::WriteLine(channel, buffer.data());
        return ch;
    }
    buffer.swap(spare);
    delivering = true;
    struct Delivered {
        bool& flag;
        ~Delivered() { flag = false; }
    } delivered{delivering};
    LogManager::WriteLine(channel, spare.data());
    return ch;
}

std::ostream& GetDebugStream() { return Good(ThisThreadsStreams().debug); }
std::ostream& GetErrorStream() { return Good(ThisThreadsStreams().error); }
void WriteDebugLine(const char* text) { GetDebugStream() << (text ? text : "") << std::endl; }

namespace LogManager {

// Holds back the changes to a channel's list while a line is delivered to it, and applies them
// once the line has reached every output.
class Delivery {
public:
    explicit Delivery(Channel& channel) : channel_(channel) { ++channel_.delivering; }
    ~Delivery() {
        if (--channel_.delivering > 0) return;
        auto changes = std::move(channel_.changes);
        channel_.changes.clear();
        for (const auto& [output, add] : changes) channel_.Change(output, add);
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    Channel& channel_;
};

Channel::Channel(const wchar_t* fileName)
    : fileOutput(new FileOutput(fileName, OptionsFor(fileName))), outputs{fileOutput} {}

Channel::~Channel() { delete fileOutput; }

void Channel::WriteLine(const char* text) {
    WriteToOutputs(text);
    ::OutputDebugStringA(text);
}

void Channel::WriteToOutputs(const char* text) {
    Delivery delivery(*this);
    for (ILogOutput* output : outputs) {
        try {
            output->Write(text);
        } catch (...) {
            ReportThrowingOutput();
        }
    }
}

void Channel::AddOutput(ILogOutput* output) {
    if (!output) return;
    if (delivering) {
        changes.emplace_back(output, true);
        return;
    }
    Change(output, true);
}

void Channel::RemoveOutput(ILogOutput* output) {
    if (delivering) {
        changes.emplace_back(output, false);
        return;
    }
    Change(output, false);
}

void Channel::Change(ILogOutput* output, bool add) {
    auto found = std::find(outputs.begin(), outputs.end(), output);
    if (add && found == outputs.end()) outputs.push_back(output);
    if (!add && found != outputs.end()) outputs.erase(found);
}

namespace {

// The table of a valid channel number, or null: an odd number must not reach past the table.
Channel* TableFor(int channel) {
    if (channel != DebugChannel && channel != ErrorChannel) return nullptr;
    return GetChannels();
}

// Only the outputs, which give the files their order, run under the lock; the debugger is called
// after it.
void DeliverOne(int channel, const char* text) {
    bool toChannels = false;
    {
        Locked lock;
        Channel* channels = lock ? TableFor(channel) : nullptr;
        if (channels) {
            toChannels = true;
            // A change made while the error outputs run waits for the next line on the debug
            // channel too.
            Delivery debugDelivery(channels[DebugChannel]);
            if (channel == ErrorChannel) channels[ErrorChannel].WriteToOutputs(text);
            channels[DebugChannel].WriteToOutputs(text);
        }
    }
    ::OutputDebugStringA(text);
    if (toChannels && channel == ErrorChannel) ::OutputDebugStringA(text);
}

}  // namespace

Channel* GetChannels() {
    Locked lock;
    if (!lock || channelsDestroyed) return nullptr;
    static ChannelTableOwner owner;
    return owner.table->channels;
}

FileOutput* GetFileOutput(int channel) {
    Locked lock;
    Channel* channels = lock ? TableFor(channel) : nullptr;
    return channels ? channels[channel].fileOutput : nullptr;
}

void WriteLine(int channel, const char* text) {
    if (tornDown) {
        ::OutputDebugStringA(text);
        return;
    }
    DWORD lastError = ::GetLastError();
    DWORD slot = Slots().delivery;
    if (auto* delivering = static_cast<Delivering*>(::TlsGetValue(slot))) {
        delivering->Queue(channel, text);
        ::SetLastError(lastError);
        return;
    }
    Delivering current;
    ::TlsSetValue(slot, &current);
    struct Done {
        DWORD slot;
        ~Done() { ::TlsSetValue(slot, nullptr); }
    } done{slot};
    DeliverOne(channel, text);
    while (current.delivered < current.next.size()) {
        Delivering::Line line = std::move(current.next[current.delivered++]);
        current.depth = line.depth;
        DeliverOne(line.channel, line.text.c_str());
    }
    if (current.dropped)
        ::OutputDebugStringA("Lines logged by log outputs nested too deep were dropped.\r\n");
    ::SetLastError(lastError);
}

void AddOutput(int channel, ILogOutput* output) {
    Locked lock;
    if (Channel* channels = lock ? TableFor(channel) : nullptr) channels[channel].AddOutput(output);
}

void RemoveOutput(int channel, ILogOutput* output) {
    Locked lock;
    if (Channel* channels = lock ? TableFor(channel) : nullptr)
        channels[channel].RemoveOutput(output);
}

}  // namespace LogManager

namespace LogManager::internal {

void PrepareCrashLog() { GetFileOutput(ErrorChannel); }

bool WriteCrashLine(const char* line, unsigned long waitMilliseconds) {
    ::OutputDebugStringA(line);
    if (tornDown || channelsDestroyed) return false;
    ULONGLONG until = ::GetTickCount64() + waitMilliseconds;
    while (!logLock.TryEnter()) {
        if (::GetTickCount64() >= until) return false;
        ::Sleep(1);
    }
    bool written = false;
    if (!channelsDestroyed) {
        Channel* channels = GetChannels();
        if (channels) {
            written = WriteCrashLineTo(channels[ErrorChannel].fileOutput, line);
            written = WriteCrashLineTo(channels[DebugChannel].fileOutput, line) || written;
        }
    }
    logLock.Leave();
    return written;
}

}  // namespace LogManager::internal
