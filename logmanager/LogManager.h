// The two log channels of the process, their streams and their outputs.
//
// One process, one set: every module that links the library (the executable, Game.dll, the other
// game modules) reaches the same streams, channels and outputs, those of the executable's copy of
// the library (Std/internal/ProcessCopy.h), so that a line from any module reaches every output
// that any module added, once, whole and in its thread's order. A module loaded by a program that
// does not link the library has a set of its own. An output whose code lives in a module is taken
// off the channels when that module is freed.
//
// Threads: no thread waits for another thread's file write. Each line goes to the channels' own
// files without a lock (a file output takes each line whole, from any number of threads at once),
// and the outputs added to a channel receive it one line at a time under one process-wide lock;
// the debugger receives it after the lock is left. A thread's lines reach every output in the
// order it logged them, whole and once; the lines of two threads may stand in another order in the
// files than in the added outputs. Each thread has its own pair of streams behind GetDebugStream()
// and GetErrorStream(), so half-built lines of two threads never mix; a stream's format flags
// belong to the thread that set them, and a thread that ends hands its streams back, also after
// its own thread-exit destructors logged. The first use of the streams and of the channel table,
// and WriteDebugLine, LogManager::WriteLine, AddOutput, RemoveOutput and GetFileOutput, are safe
// from any thread. Not safe from several threads: the methods of a Channel called on it directly
// (they take no lock), the conversion scratch buffers, the wide formatting buffer and the
// indentation text; callers serialise those themselves.
//
// A line logged from inside an output's Write (directly, or by an assertion that fails there) is
// delivered after the current line, so that each line reaches every output whole and once; lines
// logged that way from lines logged that way are dropped past a few levels. While the process
// ends, exit-time code never waits for the lock, which a thread that ExitProcess ended may hold
// for good: it tries, and gives up the added outputs.
#pragma once

#include "Std/WindowsVersion.h"

#include <atomic>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <utility>
#include <vector>

#include "logmanager/LogFileNames.h"
#include "logmanager/LogOutput.h"

// Collects characters into a line; each '\r' or '\n' ends one and hands it, ending in "\r\n",
// to the stream's channel.
class DebugStreamBuf : public std::streambuf {
public:
    explicit DebugStreamBuf(int channel);
    ~DebugStreamBuf() override;

    // Forgets a line that was started but not ended, as when the stream's thread ends.
    void DropLine() { length = 0; }

protected:
    int_type overflow(int_type ch) override;

private:
    std::vector<char> buffer;
    size_t length;
    int channel;
    std::vector<char> spare;     // holds the line with the channel while the next one collects
    bool lineInChannel = false;  // a line of this stream is being delivered
};

// The calling thread's streams. A stream stays good: a null text inserted into it is refused
// without ending its later lines.
std::ostream& GetDebugStream();
std::ostream& GetErrorStream();
// A null text is an empty line.
void WriteDebugLine(const char* text);

namespace LogManager {

class FileOutput;  // logmanager/FileOutput.h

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
    // To the channel's outputs only. An output that throws is passed over for that line.
    void WriteToOutputs(const char* text);
    // A null output is refused. A change made while a line is being delivered (from an output's
    // Write) takes effect from the next line.
    void AddOutput(ILogOutput* output);
    void RemoveOutput(ILogOutput* output);

    FileOutput* fileOutput;
    std::vector<ILogOutput*> outputs;

    // Calls an output's Write in the code of the module that added it, where what Write throws
    // can be caught; false when it threw.
    using WriteCall = bool (*)(ILogOutput* output, const char* text);
    // The same for an output added by the module `call` lies in.
    void AddOutput(ILogOutput* output, WriteCall call);
    // Takes off the outputs that the module in [base, base + size) added or whose code it holds.
    void ForgetModule(const void* base, size_t size);

    // The outputs the lock's path calls for a line, all but `written` (the channel's own file
    // output when the line is in the file already), in list order.
    void WriteToOutputsBut(const char* text, const ILogOutput* written);
    // Whether the channel's own file output leads the list, and how many outputs follow it; read
    // without a lock by the delivery, which writes the file first and then takes the lock only
    // where there are outputs to call under it.
    bool FileLeads() const { return fileLeads_.load(std::memory_order_acquire); }
    size_t OutputsAfterFile() const { return outputsAfterFile_.load(std::memory_order_acquire); }

private:
    friend class ListChangesHeld;
    struct Change {
        ILogOutput* output;
        WriteCall call;  // null: removed
    };
    void Apply(const Change& change);
    void Publish();
    // Gives an output put into the list directly, not by AddOutput, this copy's CallWrite.
    void CallsInStep();

    std::vector<WriteCall> calls_;  // beside outputs, one for each
    int linesInDelivery_ = 0;
    std::vector<Change> changes_;  // made during delivery
    size_t* next_ = nullptr;       // the delivery's place in the list, kept right when it shrinks
    std::atomic<bool> fileLeads_{true};
    std::atomic<size_t> outputsAfterFile_{0};
};

// The table of both channels, built on first use; null once it has been destroyed at exit.
Channel* GetChannels();
FileOutput* GetFileOutput(int channel);
// Error lines go to the error channel, then also to the debug channel.
void WriteLine(int channel, const char* text);
void AddOutput(int channel, ILogOutput* output);
void RemoveOutput(int channel, ILogOutput* output);

}  // namespace LogManager
