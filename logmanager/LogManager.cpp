// The channels and the delivery of their lines.
#include "logmanager/LogManager.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Std/Platform.h"

#include "Std/PathText.h"
#include "logmanager/FileOutput.h"
#include "logmanager/internal/LogLock.h"
#include "logmanager/internal/SharedLog.h"

namespace {

using LogManager::internal::Locked;

// Lines logged by outputs while they receive a line logged by outputs, and so on: past this depth
// they are dropped, so that an output that logs on every line it sees ends.
constexpr int kMaxNesting = 8;
// Lines logged from inside the delivery of one line, at most.
constexpr size_t kMaxNestedLines = 4096;

// Lines completed by static destructors after the table is gone still reach the debugger, and
// never a destroyed output. Guarded by the lock.
bool channelsDestroyed = false;

int OptionsFor(const wchar_t* name) {
    return FileUtils::IsAbsolutePath(name)
               ? LogManager::FileOutput::AutoFlush | LogManager::FileOutput::TimeStamp
               : LogManager::FileOutput::ExeFolder | LogManager::FileOutput::AutoFlush |
                     LogManager::FileOutput::TimeStamp;
}

struct ChannelTable {
    LogManager::Channel channels[2] = {LogManager::Channel(GetDebugLogFileName()),
                                       LogManager::Channel(GetErrorLogFileName())};
};

// How long the table's destruction at exit waits for a thread that is still logging.
constexpr unsigned long kExitWaitMs = 500;

// Destroys the table at exit. A thread that goes on holding the lock (one that ExitProcess ended,
// or one still inside an output that never returns) leaves the table as it is: its files need no
// closing, every line is in them already.
struct ChannelTableOwner {
    ChannelTable* table = new ChannelTable;
    ~ChannelTableOwner() {
        if (!LogManager::internal::TryEnterLogLockFor(kExitWaitMs)) return;
        channelsDestroyed = true;
        delete table;
        LogManager::internal::LeaveLogLock();
    }
};

// The lines that the outputs log while a thread delivers one line: they follow it, in the order
// they were logged. Kept on the delivering thread's stack, found through its thread slot.
struct NestedLines {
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

DWORD NestedLinesSlot() {
    static const DWORD slot = ::TlsAlloc();
    return slot;
}
bool nestedSlotBuilt = false;

// An output that throws is reported once for the whole process.
void ReportThrowingOutput() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        ::OutputDebugStringA("A log output threw from Write; its lines go on to the others.\r\n");
}

}  // namespace

namespace LogManager {

// Holds back the changes to a channel's list while a line is delivered to it, and applies them
// once the line has reached every output.
class ListChangesHeld {
public:
    explicit ListChangesHeld(Channel& channel) : channel_(channel) { ++channel_.linesInDelivery_; }
    ~ListChangesHeld() {
        if (--channel_.linesInDelivery_ > 0) return;
        auto changes = std::move(channel_.changes_);
        channel_.changes_.clear();
        for (const Channel::Change& change : changes) channel_.Apply(change);
    }
    ListChangesHeld(const ListChangesHeld&) = delete;
    ListChangesHeld& operator=(const ListChangesHeld&) = delete;

private:
    Channel& channel_;
};

Channel::Channel(const wchar_t* fileName)
    : fileOutput(new FileOutput(fileName, OptionsFor(fileName))),
      outputs{fileOutput},
      calls_{&internal::CallWrite} {}

Channel::~Channel() { delete fileOutput; }

void Channel::WriteLine(const char* text) {
    WriteToOutputs(text);
    ::OutputDebugStringA(text);
}

void Channel::WriteToOutputs(const char* text) {
    ListChangesHeld held(*this);
    for (size_t i = 0; i < outputs.size(); ++i) {
        WriteCall call = i < calls_.size() ? calls_[i] : &internal::CallWrite;
        if (!call(outputs[i], text)) ReportThrowingOutput();
    }
}

void Channel::AddOutput(ILogOutput* output) { AddOutput(output, &internal::CallWrite); }

void Channel::AddOutput(ILogOutput* output, WriteCall call) {
    if (!output || !call) return;
    if (linesInDelivery_) {
        changes_.push_back({output, call});
        return;
    }
    Apply({output, call});
}

void Channel::RemoveOutput(ILogOutput* output) {
    if (linesInDelivery_) {
        changes_.push_back({output, nullptr});
        return;
    }
    Apply({output, nullptr});
}

void Channel::Apply(const Change& change) {
    calls_.resize(outputs.size(), &internal::CallWrite);
    auto found = std::find(outputs.begin(), outputs.end(), change.output);
    size_t at = static_cast<size_t>(found - outputs.begin());
    if (change.call && found == outputs.end()) {
        outputs.push_back(change.output);
        calls_.push_back(change.call);
    }
    if (!change.call && found != outputs.end()) {
        outputs.erase(found);
        calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void Channel::ForgetModule(const void* base, size_t size) {
    StdLib::internal::ModuleRange module{base, size};
    // An output's code is where its virtual table points.
    auto inModule = [&](ILogOutput* output, WriteCall call) {
        return module.Holds(reinterpret_cast<const void*>(call)) ||
               module.Holds(*reinterpret_cast<void* const*>(output));
    };
    calls_.resize(outputs.size(), &internal::CallWrite);
    for (size_t i = outputs.size(); i-- > 0;) {
        if (!inModule(outputs[i], calls_[i])) continue;
        outputs.erase(outputs.begin() + static_cast<std::ptrdiff_t>(i));
        calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::erase_if(changes_, [&](const Change& change) {
        return change.call ? inModule(change.output, change.call)
                           : module.Holds(*reinterpret_cast<void* const*>(change.output));
    });
}

namespace {

// The table of a valid channel number, or null: an odd number must not reach past the table.
Channel* TableFor(int channel) {
    if (channel != DebugChannel && channel != ErrorChannel) return nullptr;
    return internal::OwnChannels();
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
            ListChangesHeld debugHeld(channels[DebugChannel]);
            if (channel == ErrorChannel) channels[ErrorChannel].WriteToOutputs(text);
            channels[DebugChannel].WriteToOutputs(text);
        }
    }
    ::OutputDebugStringA(text);
    if (toChannels && channel == ErrorChannel) ::OutputDebugStringA(text);
}

}  // namespace

namespace internal {

bool CallWrite(ILogOutput* output, const char* text) {
    try {
        output->Write(text);
        return true;
    } catch (...) {
        return false;
    }
}

ChannelTable* builtTable = nullptr;  // once built, for crash lines that must not build it

Channel* OwnChannels() {
    Locked lock;
    if (!lock || channelsDestroyed) return nullptr;
    static ChannelTableOwner owner;
    builtTable = owner.table;
    return owner.table->channels;
}

Channel* OwnChannelsIfBuilt() { return builtTable ? builtTable->channels : nullptr; }

FileOutput* OwnFileOutput(int channel) {
    Locked lock;
    Channel* channels = lock ? TableFor(channel) : nullptr;
    return channels ? channels[channel].fileOutput : nullptr;
}

void OwnWriteLine(int channel, const char* text) {
    if (copyTornDown) {
        ::OutputDebugStringA(text);
        return;
    }
    DWORD lastError = ::GetLastError();
    DWORD slot = NestedLinesSlot();
    nestedSlotBuilt = true;
    if (auto* nested = static_cast<NestedLines*>(::TlsGetValue(slot))) {
        nested->Queue(channel, text);
        ::SetLastError(lastError);
        return;
    }
    NestedLines current;
    ::TlsSetValue(slot, &current);
    struct Done {
        DWORD slot;
        ~Done() { ::TlsSetValue(slot, nullptr); }
    } done{slot};
    DeliverOne(channel, text);
    while (current.delivered < current.next.size()) {
        NestedLines::Line line = std::move(current.next[current.delivered++]);
        current.depth = line.depth;
        DeliverOne(line.channel, line.text.c_str());
    }
    if (current.dropped)
        ::OutputDebugStringA("Lines logged by log outputs nested too deep were dropped.\r\n");
    ::SetLastError(lastError);
}

void OwnAddOutput(int channel, ILogOutput* output, Channel::WriteCall call) {
    Locked lock;
    if (Channel* channels = lock ? TableFor(channel) : nullptr)
        channels[channel].AddOutput(output, call);
}

void OwnRemoveOutput(int channel, ILogOutput* output) {
    Locked lock;
    if (Channel* channels = lock ? TableFor(channel) : nullptr)
        channels[channel].RemoveOutput(output);
}

void OwnForgetModule(const void* base, size_t size) {
    Locked lock;
    if (!lock || channelsDestroyed) return;
    if (Channel* channels = OwnChannels())
        for (int channel : {DebugChannel, ErrorChannel}) channels[channel].ForgetModule(base, size);
}

void ReleaseDeliverySlot() {
    if (nestedSlotBuilt) ::TlsFree(NestedLinesSlot());
}

}  // namespace internal

// What the program calls goes to the process's log.
Channel* GetChannels() { return internal::ProcessLog().channels(); }
FileOutput* GetFileOutput(int channel) { return internal::ProcessLog().fileOutput(channel); }
void WriteLine(int channel, const char* text) { internal::ProcessLog().writeLine(channel, text); }
void AddOutput(int channel, ILogOutput* output) {
    internal::ProcessLog().addOutput(channel, output, &internal::CallWrite);
}
void RemoveOutput(int channel, ILogOutput* output) {
    internal::ProcessLog().removeOutput(channel, output);
}

}  // namespace LogManager

std::ostream& GetDebugStream() { return LogManager::internal::ProcessLog().debugStream(); }
std::ostream& GetErrorStream() { return LogManager::internal::ProcessLog().errorStream(); }
void WriteDebugLine(const char* text) { GetDebugStream() << (text ? text : "") << std::endl; }
