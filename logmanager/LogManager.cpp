#include "logmanager/LogManager.h"

#include <algorithm>

#include "Std/Platform.h"

#include "logmanager/FileOutput.h"

namespace {

constexpr size_t kInitialLineSize = 1024;

// The one lock of the log pipeline. It is never destroyed, so that lines logged by static
// destructors at exit still find it; it is recursive, so that an output may log.
CRITICAL_SECTION& LogLock() {
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION storage;
        ::InitializeCriticalSection(&storage);
        return &storage;
    }();
    return *section;
}

class Locked {
public:
    Locked() { ::EnterCriticalSection(&LogLock()); }
    ~Locked() { ::LeaveCriticalSection(&LogLock()); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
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
    ~ChannelTable() {
        Locked lock;
        channelsDestroyed = true;
    }
};

// One thread's streams. They are never destroyed: a thread that ends hands them back for the
// next thread, so that a stream outlives every static object and a reference to it never
// dangles.
struct ThreadStreams {
    DebugStreamBuf debugBuffer{LogManager::DebugChannel};
    DebugStreamBuf errorBuffer{LogManager::ErrorChannel};
    std::ostream debug{&debugBuffer};
    std::ostream error{&errorBuffer};
    ThreadStreams* nextFree = nullptr;
};

ThreadStreams* freeStreams = nullptr;  // guarded by the lock

ThreadStreams* TakeStreams() {
    Locked lock;
    ThreadStreams* streams = freeStreams;
    if (!streams) return new ThreadStreams;
    freeStreams = streams->nextFree;
    return streams;
}

// What the previous thread left behind is forgotten: its unended lines and its format flags. The
// defaults are never destroyed, since threads may end during exit processing.
void GiveBackStreams(ThreadStreams* streams) {
    static const std::ostream& defaults = *new std::ostream(nullptr);
    for (std::ostream* stream : {&streams->debug, &streams->error}) {
        stream->copyfmt(defaults);
        stream->clear();
    }
    streams->debugBuffer.DropLine();
    streams->errorBuffer.DropLine();
    Locked lock;
    streams->nextFree = freeStreams;
    freeStreams = streams;
}

// The thread's streams are kept in platform thread slots: those stay readable while the thread's
// exit destructors run, where the compiler's thread-local variables may already be gone.
struct ThreadSlots {
    DWORD streams = ::TlsAlloc();
    DWORD ended = ::TlsAlloc();  // set once the thread's owner has handed its streams back
};

const ThreadSlots& Slots() {
    static const ThreadSlots slots;
    return slots;
}

// Hands the thread's streams back when the thread ends. A stream used after that (by a later
// thread-exit or static destructor) is taken for good.
struct ThreadStreamsOwner {
    bool armed = false;
    ~ThreadStreamsOwner() {
        if (!armed) return;
        const ThreadSlots& slots = Slots();
        ::TlsSetValue(slots.ended, reinterpret_cast<void*>(1));
        if (auto* streams = static_cast<ThreadStreams*>(::TlsGetValue(slots.streams))) {
            ::TlsSetValue(slots.streams, nullptr);
            GiveBackStreams(streams);
        }
    }
};
thread_local ThreadStreamsOwner threadStreamsOwner;

ThreadStreams& ThisThreadsStreams() {
    DWORD lastError = ::GetLastError();  // logging leaves the caller's last error alone
    const ThreadSlots& slots = Slots();
    auto* streams = static_cast<ThreadStreams*>(::TlsGetValue(slots.streams));
    if (!streams) {
        streams = TakeStreams();
        ::TlsSetValue(slots.streams, streams);
        if (!::TlsGetValue(slots.ended)) threadStreamsOwner.armed = true;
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
    : buffer(kInitialLineSize, '\0'), length(0), channel(channelIndex) {}

DebugStreamBuf::~DebugStreamBuf() = default;

DebugStreamBuf::int_type DebugStreamBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = static_cast<char>(ch & 0xFF);
    if (c == '\r' || c == '\n') {
        buffer[length] = '\r';
        buffer[length + 1] = '\n';
        buffer[length + 2] = '\0';
        LogManager::WriteLine(channel, buffer.data());
        length = 0;
    } else {
        if (length + 4 >= buffer.size()) buffer.resize(buffer.size() * 2, '\0');
        buffer[length++] = c;
    }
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
    {
        Delivery delivery(*this);
        for (ILogOutput* output : outputs) output->Write(text);
    }
    ::OutputDebugStringA(text);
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

}  // namespace

Channel* GetChannels() {
    Locked lock;
    if (channelsDestroyed) return nullptr;
    static ChannelTable table;
    return table.channels;
}

FileOutput* GetFileOutput(int channel) {
    Locked lock;
    Channel* channels = TableFor(channel);
    return channels ? channels[channel].fileOutput : nullptr;
}

void WriteLine(int channel, const char* text) {
    Locked lock;
    Channel* channels = TableFor(channel);
    if (!channels) {
        ::OutputDebugStringA(text);
        return;
    }
    // A change made while the error outputs run waits for the next line on the debug channel too.
    Delivery debugDelivery(channels[DebugChannel]);
    if (channel == ErrorChannel) channels[ErrorChannel].WriteLine(text);
    channels[DebugChannel].WriteLine(text);
}

void AddOutput(int channel, ILogOutput* output) {
    Locked lock;
    if (Channel* channels = TableFor(channel)) channels[channel].AddOutput(output);
}

void RemoveOutput(int channel, ILogOutput* output) {
    Locked lock;
    if (Channel* channels = TableFor(channel)) channels[channel].RemoveOutput(output);
}

}  // namespace LogManager
