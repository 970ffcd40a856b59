// The channels and the delivery of their lines.
#include "logmanager/LogManager.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Std/Platform.h"

#include "logmanager/FileOutput.h"
#include "logmanager/internal/ChannelOptions.h"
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
// never a destroyed output.
std::atomic<bool> channelsDestroyed{false};
// Set by the program's exit step: from then on lines reach the channels' own files alone.
std::atomic<bool> addedOutputsOff{false};
// The calls that use the table without the log's lock (a line's file writes, a module's teardown)
// or past it (a crash's line): its destruction waits for them.
std::atomic<long> tableUses{0};
// Once built, for crash lines and unloading modules, which must not build it.
struct ChannelTable;
std::atomic<ChannelTable*> builtTable{nullptr};

struct ChannelTable {
    LogManager::Channel channels[2] = {LogManager::Channel(GetDebugLogFileName()),
                                       LogManager::Channel(GetErrorLogFileName())};
};

LogManager::Channel* OwnChannelsIfBuilt() {
    ChannelTable* table = builtTable.load(std::memory_order_acquire);
    return table ? table->channels : nullptr;
}

// How long the table's destruction at exit waits for a thread that is still logging.
constexpr unsigned long kExitWaitMs = 500;

// At the end of the process the outputs the program added are passed over from then on: their
// owners may destroy them. The channels and their files stay to the very end, which closes the
// files, so that what is logged after the program's exit-time destructors (the modules' static
// destructors and their detach, also when App_Run calls exit) is in the files too; every line is
// written through at once. A module's own copy that is freed while the process goes on destroys
// its table once no thread uses it; a thread that goes on using it (one still inside an output
// that never returns) leaves the table as it is.
struct ChannelTableOwner {
    ChannelTable* table = new ChannelTable;
    ~ChannelTableOwner() {
        if (StdLib::internal::InExecutable() || LogManager::internal::ProcessEnding()) {
            addedOutputsOff = true;
            // A thread inside an added output is given a moment to come out of it.
            if (LogManager::internal::TryEnterLogLockFor(kExitWaitMs))
                LogManager::internal::LeaveLogLock();
            return;
        }
        channelsDestroyed = true;
        // Tried again and again for a while, never waited for without a bound.
        for (unsigned long waited = 0; tableUses.load() != 0; ++waited) {
            if (waited >= kExitWaitMs) {
                channelsDestroyed = false;  // kept: later lines still reach the files
                return;
            }
            ::Sleep(1);
        }
        delete table;
    }
};

// Counts a use of the table for as long as it lasts; false once the table is being destroyed.
class TableUse {
public:
    TableUse() : usable_((++tableUses, !channelsDestroyed.load())) {}
    ~TableUse() { --tableUses; }
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;
    explicit operator bool() const { return usable_; }

private:
    bool usable_;
};

// The output that a thread is calling under the log's lock, where a module that unloads finds
// whether a thread is inside one of its outputs. Guarded by the list's lock.
struct Calling {
    LogManager::ILogOutput* output = nullptr;
    LogManager::Channel::WriteCall call = nullptr;
    DWORD thread = 0;
} calling;

// An output's code is where its virtual table points, or, for one added by another module's copy,
// where that copy's call of Write lies.
bool OutputIn(const StdLib::internal::ModuleRange& module, LogManager::ILogOutput* output,
              LogManager::Channel::WriteCall call) {
    return module.Holds(reinterpret_cast<const void*>(call)) ||
           module.Holds(*reinterpret_cast<void* const*>(output));
}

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
    explicit ListChangesHeld(Channel& channel) : channel_(channel) {
        internal::ListLocked list;
        counted_ = static_cast<bool>(list);
        if (counted_) ++channel_.linesInDelivery_;
    }
    ~ListChangesHeld() {
        internal::ListLocked list;
        if (!counted_ || !list || --channel_.linesInDelivery_ > 0) return;
        auto changes = std::move(channel_.changes_);
        channel_.changes_.clear();
        for (const Channel::Change& change : changes) channel_.Apply(change);
    }
    ListChangesHeld(const ListChangesHeld&) = delete;
    ListChangesHeld& operator=(const ListChangesHeld&) = delete;

private:
    Channel& channel_;
    bool counted_;
};

Channel::Channel(const wchar_t* fileName)
    : fileOutput(
          new FileOutput(fileName, internal::ChannelFileOptions(fileName) | internal::kChannelLog)),
      outputs{fileOutput},
      calls_{&internal::CallWrite} {}

Channel::~Channel() { delete fileOutput; }

void Channel::WriteLine(const char* text) {
    if (!text) text = "";  // a null line is an empty one
    WriteToOutputs(text);
    ::OutputDebugStringA(text);
}

void Channel::WriteToOutputs(const char* text) { WriteToOutputsBut(text, nullptr); }

void Channel::WriteToOutputsBut(const char* text, const ILogOutput* written) {
    ListChangesHeld held(*this);
    // The list is read entry by entry under its lock, which is never held across a Write: an
    // output may free a module whose outputs then leave the list while the line goes on.
    size_t next = 0;
    for (;;) {
        Calling call, outer;
        size_t* outerNext = nullptr;
        {
            internal::ListLocked list;
            if (!list || next >= outputs.size()) break;
            CallsInStep();
            call = {outputs[next], calls_[next], ::GetCurrentThreadId()};
            ++next;
            if (call.output == written || (addedOutputsOff && call.output != fileOutput)) continue;
            outer = std::exchange(calling, call);
            outerNext = std::exchange(next_, &next);
        }
        bool wrote = call.call(call.output, text);
        {
            internal::ListLocked list;
            if (!list) break;
            calling = outer;
            next_ = outerNext;
        }
        if (!wrote) ReportThrowingOutput();
    }
}

void Channel::AddOutput(ILogOutput* output) { AddOutput(output, &internal::CallWrite); }

void Channel::AddOutput(ILogOutput* output, WriteCall call) {
    internal::ListLocked list;
    if (!output || !call || !list) return;
    if (linesInDelivery_) {
        changes_.push_back({output, call});
        return;
    }
    Apply({output, call});
}

void Channel::RemoveOutput(ILogOutput* output) {
    internal::ListLocked list;
    if (!list) return;
    if (linesInDelivery_) {
        changes_.push_back({output, nullptr});
        return;
    }
    Apply({output, nullptr});
}

void Channel::Apply(const Change& change) {
    CallsInStep();
    auto found = std::find(outputs.begin(), outputs.end(), change.output);
    size_t at = static_cast<size_t>(found - outputs.begin());
    if (change.call && found == outputs.end()) {
        outputs.push_back(change.output);
        calls_.push_back(change.call);
    }
    if (!change.call && found != outputs.end()) {
        outputs.erase(found);
        calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(at));
        if (next_ && at < *next_) --*next_;
    }
    Publish();
}

void Channel::CallsInStep() { calls_.resize(outputs.size(), &internal::CallWrite); }

void Channel::Publish() {
    bool leads = !outputs.empty() && outputs.front() == fileOutput;
    fileLeads_.store(leads, std::memory_order_release);
    outputsAfterFile_.store(outputs.size() - (leads ? 1 : 0), std::memory_order_release);
}

void Channel::ForgetModule(const void* base, size_t size) {
    StdLib::internal::ModuleRange module{base, size};
    internal::ListLocked list;
    if (!list) return;
    CallsInStep();
    for (size_t i = outputs.size(); i-- > 0;) {
        if (!OutputIn(module, outputs[i], calls_[i])) continue;
        outputs.erase(outputs.begin() + static_cast<std::ptrdiff_t>(i));
        calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(i));
        if (next_ && i < *next_) --*next_;
    }
    std::erase_if(changes_, [&](const Change& change) {
        return change.call ? OutputIn(module, change.output, change.call)
                           : module.Holds(*reinterpret_cast<void* const*>(change.output));
    });
    Publish();
}

namespace {

// The table of a valid channel number, or null: an odd number must not reach past the table.
Channel* TableFor(int channel) {
    if (channel != DebugChannel && channel != ErrorChannel) return nullptr;
    return internal::OwnChannels();
}

// A line to one channel: first to its own file, without a lock, when the file leads the list;
// then to the outputs that follow, one line at a time under the log's lock.
void DeliverToChannel(Channel& channel, const char* text) {
    const ILogOutput* written = nullptr;
    if (channel.FileLeads()) {
        internal::CallWrite(channel.fileOutput, text);
        written = channel.fileOutput;
    }
    if (written && channel.OutputsAfterFile() == 0) return;
    Locked lock;
    if (lock && !channelsDestroyed) channel.WriteToOutputsBut(text, written);
}

// An error line reaches the error channel's outputs, then the debug channel's; the debugger is
// called once the line is with every output.
void DeliverOne(int channel, const char* text) {
    bool toChannels = false;
    {
        TableUse use;
        Channel* channels = use ? TableFor(channel) : nullptr;
        if (channels) {
            toChannels = true;
            Channel& error = channels[ErrorChannel];
            Channel& debug = channels[DebugChannel];
            if (channel == ErrorChannel && error.FileLeads() && error.OutputsAfterFile() != 0) {
                // The outputs that follow the error log are called before the debug channel's,
                // and a change one makes to the debug list waits for the next line.
                internal::CallWrite(error.fileOutput, text);
                Locked lock;
                if (lock && !channelsDestroyed) {
                    ListChangesHeld debugHeld(debug);
                    error.WriteToOutputsBut(text, error.fileOutput);
                    debug.WriteToOutputs(text);
                }
            } else {
                if (channel == ErrorChannel) DeliverToChannel(error, text);
                DeliverToChannel(debug, text);
            }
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

Channel* OwnChannels() {
    if (channelsDestroyed) return nullptr;
    if (ChannelTable* table = builtTable.load(std::memory_order_acquire)) return table->channels;
    Locked lock;
    if (!lock || channelsDestroyed) return nullptr;
    static ChannelTableOwner owner;
    builtTable.store(owner.table, std::memory_order_release);
    return owner.table->channels;
}

FileOutput* OwnFileOutput(int channel) {
    Channel* channels = TableFor(channel);
    return channels ? channels[channel].fileOutput : nullptr;
}

int ChannelFileOptions(const wchar_t* name) {
    bool absolute = name && name[0] && name[1] &&
                    ((name[0] == L'\\' && name[1] == L'\\') ||
                     (name[0] >= 0x41 && name[0] <= 0x7A && name[1] == L':'));
    return absolute ? FileOutput::AutoFlush | FileOutput::TimeStamp
                    : FileOutput::ExeFolder | FileOutput::AutoFlush | FileOutput::TimeStamp;
}

void OwnWriteLine(int channel, const char* text) {
    if (!text) text = "";  // a null line is an empty one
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
    TableUse use;
    if (Channel* channels = use ? TableFor(channel) : nullptr)
        channels[channel].AddOutput(output, call);
}

void OwnRemoveOutput(int channel, ILogOutput* output) {
    TableUse use;
    if (Channel* channels = use ? TableFor(channel) : nullptr)
        channels[channel].RemoveOutput(output);
}

// Under the loader lock: the module's outputs leave the lists under the list's lock alone, and a
// thread inside one of them is waited for, within a bound; a thread inside any other output is
// not waited for at all, whatever it waits for itself.
void OwnForgetModule(const void* base, size_t size) {
    TableUse use;
    Channel* channels = use ? OwnChannelsIfBuilt() : nullptr;
    if (!channels) return;
    for (int channel : {DebugChannel, ErrorChannel}) channels[channel].ForgetModule(base, size);
    StdLib::internal::ModuleRange module{base, size};
    for (unsigned long waited = 0; waited < kUnloadWaitMs; ++waited) {
        {
            ListLocked list;
            if (!list || !calling.output || calling.thread == ::GetCurrentThreadId() ||
                !OutputIn(module, calling.output, calling.call))
                return;
        }
        ::Sleep(1);
    }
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
