// The diagnostics' process-wide state: the indentation text, the clock's frequency, the previous
// memory state and the start tick, reached through the copy of the library that serves the
// process (Std/internal/ProcessCopy.h), as the log's streams and channels are.
#pragma once

#include "Std/internal/ProcessCopy.h"
#include "logmanager/MemoryReport.h"

namespace LogManager::internal {

// Version 1.
constexpr unsigned kSharedDiagnosticsVersion = 1;

struct SharedDiagnostics {
    StdLib::internal::TableHeader header;
    void (*increaseIndent)();
    void (*decreaseIndent)();
    const char* (*indent)();
    void (*initTimer)();
    double (*time)();
    // Stores the state and gives the one it replaces.
    MemoryState (*exchangeMemoryState)(const MemoryState& state);
    unsigned long (*startTick)();
};

// The diagnostics of the copy that serves the process.
const SharedDiagnostics& ProcessDiagnostics();

// This copy's own, which serve the process when this copy does.
void OwnIncreaseIndent();
void OwnDecreaseIndent();
const char* OwnIndent();
void OwnInitTimer();
double OwnTime();
MemoryState OwnExchangeMemoryState(const MemoryState& state);
unsigned long OwnStartTick();

}  // namespace LogManager::internal
