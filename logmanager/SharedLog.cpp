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
// leave everything to the end of the process. A TLS callback, which the loader calls ahead of the
// module's entry point, where the C runtime destroys the module's static objects (Windows' loader
// and Wine's alike, on both architectures): the module's outputs are off the channels, and no
// thread is inside them, before any of those objects is destroyed, whatever the order in which
// they were built. It runs under the loader lock, so it never waits without a bound.
void NTAPI TearDownModule(void*, DWORD reason, void* processEnds) {
    if (reason != DLL_PROCESS_DETACH || processEnds) return;
    if (!logUsed || StdLib::internal::InExecutable() || ProcessEnding()) return;
    if (&ProcessLog() != &ownLog) {
        StdLib::internal::ModuleRange module = StdLib::internal::ThisModule();
        ProcessLog().forgetModule(module.base, module.size);
        return;
    }
    // No thread is inside this copy's outputs once it holds the lock; one that stays inside leaves
    // the slots taken rather than the loader waiting for good.
    bool locked = TryEnterLogLockFor(kUnloadWaitMs);
    if (locked) {
        ReleaseThreadStreams();
        ReleaseDeliverySlot();
    }
    copyTornDown = true;
    if (locked) LeaveLogLock();
}

extern "C" {
// Between the C runtime's own callbacks (.CRT$XLC, .CRT$XLD) and the list's end (.CRT$XLZ), which
// the linker sorts by name: ahead of the runtime's thread-local destructors.
__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK kelvarn2LogTeardown =
    &TearDownModule;
}

}  // namespace

K2_PROCESS_TABLE(ServedLog, Kelvarn2SharedLog, ownLog)

const SharedLog& ProcessLog() {
    logUsed = true;
    return ServedLog();
}

}  // namespace LogManager::internal
