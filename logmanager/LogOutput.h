#pragma once

#include "Std/WindowsVersion.h"

namespace LogManager {

// A receiver of completed log lines: zero-terminated text ending in "\r\n", valid only during
// the call.
//
// The channels call Write under the log's process-wide lock, one line at a time, so every other
// thread that logs waits until Write returns. Write therefore:
// - may log, through the streams or LogManager::WriteLine: the line is delivered after the current
//   one, to every output (this one too); lines logged that way from lines logged that way are
//   dropped past a few levels, so an output that logs about every line it sees still ends;
// - may add and remove outputs: the change takes effect from the next line;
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
