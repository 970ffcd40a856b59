// Which copy's log serves the process, and what a module's copy hands back when it unloads.
#include "logmanager/internal/SharedLog.h"

#include "Std/Platform.h"

#include "logmanager/internal/LogLock.h"
#include "logmanager/internal/ThreadStreams.h"

namespace LogManager::internal {
namespace {

const SharedLog ownLog = {
    StdLib::internal::HeaderFor<SharedLog>(kSharedLogVersion),
    &OwnDebugStream,
    &OwnErrorStream,
    &OwnWriteLine,
    &OwnAddOutput,
    &OwnRemoveOutput,
    &OwnChannels,
    &OwnFileOutput,
    &OwnForgetModule,
};

bool logUsed = false;  // this copy has reached the process's log

}  // namespace

bool copyTornDown = false;

namespace {

// When the module that holds this copy unloads: the process's log forgets the outputs that the
// module added or whose code it holds, or, where this copy served itself, the copy gives back the
// thread slots and streams it took. The executable's copy, and a module's while the process ends,
// leave everything to the end of the process. Built during static initialisation, so that it is
// destroyed after every object this copy builds on first use.
struct ModuleTeardown {
    ~ModuleTeardown() {
        if (!logUsed || StdLib::internal::InExecutable() || ProcessEnding()) return;
        if (&ProcessLog() != &ownLog) {
            StdLib::internal::ModuleRange module = StdLib::internal::ThisModule();
            ProcessLog().forgetModule(module.base, module.size);
            return;
        }
        Locked lock;
        if (!lock) return;
        ReleaseThreadStreams();
        ReleaseDeliverySlot();
        copyTornDown = true;
    }
} moduleTeardown;

}  // namespace

K2_PROCESS_TABLE(ServedLog, Kelvarn2SharedLog, ownLog)

const SharedLog& ProcessLog() {
    logUsed = true;
    return ServedLog();
}

}  // namespace LogManager::internal
