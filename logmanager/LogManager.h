// The two log channels of the process, their streams and their outputs.
#pragma once

#include <ostream>
#include <streambuf>
#include <vector>

#include "logmanager/FileOutput.h"
#include "logmanager/LogFileNames.h"
#include "logmanager/LogOutput.h"

// Collects characters into a line; each '\r' or '\n' ends one and hands it, ending in "\r\n",
// to the stream's channel.
class DebugStreamBuf : public std::streambuf {
public:
    explicit DebugStreamBuf(int channel);
    ~DebugStreamBuf() override;

protected:
    int_type overflow(int_type ch) override;

private:
    std::vector<char> buffer;
    size_t length;
    int channel;
};

std::ostream& GetDebugStream();
std::ostream& GetErrorStream();
void WriteDebugLine(const char* text);

namespace LogManager {

constexpr int DebugChannel = 0;
constexpr int ErrorChannel = 1;

class Channel {
public:
    explicit Channel(const wchar_t* fileName);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // To the channel's outputs in list order, then to the debugger.
    void WriteLine(const char* text);
    void AddOutput(ILogOutput* output);
    void RemoveOutput(ILogOutput* output);

    FileOutput* fileOutput;
    std::vector<ILogOutput*> outputs;
};

// The table of both channels, built on first use; null once it has been destroyed at exit.
Channel* GetChannels();
FileOutput* GetFileOutput(int channel);
// Error lines go to the error channel, then also to the debug channel.
void WriteLine(int channel, const char* text);
void AddOutput(int channel, ILogOutput* output);
void RemoveOutput(int channel, ILogOutput* output);

}  // namespace LogManager
