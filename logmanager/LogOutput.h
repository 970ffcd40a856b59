#pragma once

#include "Std/WindowsVersion.h"

namespace LogManager {

// A receiver of completed log lines: zero-terminated text ending in "\r\n", valid only during
// the call.
//
// The channels call the outputs added to them under the log's process-wide lock, one line at a
// time, so every other thread that logs to an added output waits until Write returns (the
// channels' own files take their lines without it). Write therefore:
// - may log, through the streams or LogManager::WriteLine: the line is delivered after the current
//   one, to every output (this one too); lines logged that way from lines logged that way are
//   dropped past a few levels, so an output that logs about every line it sees still ends;
// - may add and remove outputs: the change takes effect from the next line;
// - may free a module, or call what waits for the loader lock (GetModuleFileNameW): a module being
//   freed takes its outputs off without the log's lock, and the other outputs still receive the
//   line; only a module's DllMain that logs, holding the loader lock, would then wait for this
//   Write, which waits for it;
// - may throw: the line still goes on to the other outputs, and the stream stays clean;
// - must not wait for another thread that may be logging: no lock that such a thread can hold
//   while it logs, no joining or signalling that thread and waiting for an answer; that deadlocks
//   both;
// - must not show a message box or do other slow work (such as a network call): every logging
//   thread stands still until it returns. Hand such work to a thread of the output's own.
class ILogOutput {
public:
    virtual ~ILogOutput() = default;
    virtual void Write(const char* text) = 0;
};

}  // namespace LogManager
