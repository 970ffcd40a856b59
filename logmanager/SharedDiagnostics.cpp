#include "logmanager/internal/SharedDiagnostics.h"

#include "logmanager/FileOutput.h"
#include "logmanager/Indent.h"
#include "logmanager/Timer.h"

namespace LogManager::internal {
namespace {

const SharedDiagnostics ownDiagnostics = {
    StdLib::internal::HeaderFor<SharedDiagnostics>(kSharedDiagnosticsVersion),
    &OwnIncreaseIndent,
    &OwnDecreaseIndent,
    &OwnIndent,
    &OwnInitTimer,
    &OwnTime,
    &OwnExchangeMemoryState,
    &OwnStartTick,
};

}  // namespace

K2_PROCESS_TABLE(ProcessDiagnostics, Kelvarn2SharedDiagnostics, ownDiagnostics)

}  // namespace LogManager::internal

void IncreaseIndent() { LogManager::internal::ProcessDiagnostics().increaseIndent(); }
void DecreaseIndent() { LogManager::internal::ProcessDiagnostics().decreaseIndent(); }
const char* GetIndent() { return LogManager::internal::ProcessDiagnostics().indent(); }
void InitTimer() { LogManager::internal::ProcessDiagnostics().initTimer(); }
double GetTime() { return LogManager::internal::ProcessDiagnostics().time(); }
unsigned long GetStartTick() { return LogManager::internal::ProcessDiagnostics().startTick(); }
