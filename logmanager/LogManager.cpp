#include "logmanager/LogManager.h"

#include <algorithm>
#include <new>

#include "Std/Platform.h"

namespace {

constexpr size_t kInitialLineSize = 1024;

// Lines completed by static destructors after the table is gone still reach the debugger, and
// never a destroyed output.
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
    ~ChannelTable() { channelsDestroyed = true; }
};

// The streams outlive every static object, so that a destructor that logs at exit finds them.
template <int channel>
std::ostream& Stream() {
    alignas(DebugStreamBuf) static unsigned char bufferStorage[sizeof(DebugStreamBuf)];
    alignas(std::ostream) static unsigned char streamStorage[sizeof(std::ostream)];
    static std::ostream* stream =
        new (streamStorage) std::ostream(new (bufferStorage) DebugStreamBuf(channel));
    return *stream;
}

}  // namespace

DebugStreamBuf::DebugStreamBuf(int channel)
    : buffer(kInitialLineSize, '\0'), length(0), channel(channel) {}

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

std::ostream& GetDebugStream() { return Stream<LogManager::DebugChannel>(); }
std::ostream& GetErrorStream() { return Stream<LogManager::ErrorChannel>(); }
void WriteDebugLine(const char* text) { GetDebugStream() << text << std::endl; }

namespace LogManager {

Channel::Channel(const wchar_t* fileName)
    : fileOutput(new FileOutput(fileName, OptionsFor(fileName))), outputs{fileOutput} {}

Channel::~Channel() { delete fileOutput; }

void Channel::WriteLine(const char* text) {
    for (ILogOutput* output : outputs) output->Write(text);
    ::OutputDebugStringA(text);
}

void Channel::AddOutput(ILogOutput* output) {
    if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) {
        outputs.push_back(output);
    }
}

void Channel::RemoveOutput(ILogOutput* output) {
    auto found = std::find(outputs.begin(), outputs.end(), output);
    if (found != outputs.end()) outputs.erase(found);
}

namespace {

// The table of a valid channel number, or null: an odd number must not reach past the table.
Channel* TableFor(int channel) {
    if (channel != DebugChannel && channel != ErrorChannel) return nullptr;
    return GetChannels();
}

}  // namespace

Channel* GetChannels() {
    if (channelsDestroyed) return nullptr;
    static ChannelTable table;
    return table.channels;
}

FileOutput* GetFileOutput(int channel) {
    Channel* channels = TableFor(channel);
    return channels ? channels[channel].fileOutput : nullptr;
}

void WriteLine(int channel, const char* text) {
    Channel* channels = TableFor(channel);
    if (!channels) {
        ::OutputDebugStringA(text);
        return;
    }
    if (channel == ErrorChannel) channels[ErrorChannel].WriteLine(text);
    channels[DebugChannel].WriteLine(text);
}

void AddOutput(int channel, ILogOutput* output) {
    if (Channel* channels = TableFor(channel)) channels[channel].AddOutput(output);
}

void RemoveOutput(int channel, ILogOutput* output) {
    if (Channel* channels = TableFor(channel)) channels[channel].RemoveOutput(output);
}

}  // namespace LogManager
