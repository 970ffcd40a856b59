// The log's process-wide state, reached through the copy of the library that serves the process
// (Std/internal/ProcessCopy.h): the streams, the channel table with its outputs, and the line
// delivery behind them.
#pragma once

#include <ostream>

#include "Std/internal/ProcessCopy.h"
#include "logmanager/LogManager.h"

namespace LogManager::internal {

// Version 1.
constexpr unsigned kSharedLogVersion = 1;

struct SharedLog {
    StdLib::internal::TableHeader header;
    std::ostream& (*debugStream)();
    std::ostream& (*errorStream)();
    void (*writeLine)(int channel, const char* text);
    void (*addOutput)(int channel, ILogOutput* output, Channel::WriteCall call);
    void (*removeOutput)(int channel, ILogOutput* output);
    Channel* (*channels)();
    FileOutput* (*fileOutput)(int channel);
    void (*forgetModule)(const void* base, size_t size);
};

// The log of the copy that serves the process.
const SharedLog& ProcessLog();

// This copy's own, which serves the process when this copy does.
void OwnWriteLine(int channel, const char* text);
void OwnAddOutput(int channel, ILogOutput* output, Channel::WriteCall call);
void OwnRemoveOutput(int channel, ILogOutput* output);
Channel* OwnChannels();
FileOutput* OwnFileOutput(int channel);
void OwnForgetModule(const void* base, size_t size);
// Gives back the thread slot of the lines logged during a delivery, as a module's own copy does
// when its module unloads. Under the log's lock.
void ReleaseDeliverySlot();

// Write as this copy's code calls it.
bool CallWrite(ILogOutput* output, const char* text);

}  // namespace LogManager::internal
