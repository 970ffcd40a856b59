// Which copy's log serves the process, and what a module's copy hands back when it unloads.
#include "logmanager/internal/SharedLog.h"

#include <bitset>
#include <cstdint>
#include <cstdlib>

#include <pthread.h>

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

// The threads runtime linked into the module (winpthreads, static) takes a thread slot at its first
// use and never gives it back: each load and free of the module would cost the process one of the
// 1,088 it has, until a tool that loads and frees a game module again and again runs out. The slot
// is found as the module loads, as the one slot of this thread that the runtime's first call fills,
// and given back once the module's last code has run: after the destructors of its static objects,
// which may still use the runtime, as the C runtime's exit list runs in the reverse order of
// registration and nothing of the module registers before this. Nothing of the module runs after
// it: the loader lock, which the unload holds, also holds back the threads' detach callbacks. A
// thread still alive keeps the runtime's record of it, as before, but not in the slot, which the
// system clears in every thread as it frees it, so that the slot's next owner never reads it. A
// runtime of its own DLL serves other modules too: its slot is not this module's to give back.
constexpr DWORD kThreadSlots = 1088;         // 64 in each thread's block, 1024 beyond it
constexpr size_t kRuntimeRecordSize = 4096;  // more than the runtime's record of a thread takes
DWORD runtimeSlot = TLS_OUT_OF_INDEXES;

void GiveBackRuntimeSlot() {
    if (!ProcessEnding()) ::TlsFree(runtimeSlot);
}

// The runtime's record of this thread holds the thread's cleanup list.
bool HoldsThisThreadsRecord(DWORD slot) {
    auto record = reinterpret_cast<uintptr_t>(::TlsGetValue(slot));
    auto cleanup = reinterpret_cast<uintptr_t>(pthread_getclean());
    return record && cleanup >= record && cleanup - record < kRuntimeRecordSize;
}

void FindRuntimeSlot() {
    if (StdLib::internal::InExecutable() || ::GetModuleHandleW(L"libwinpthread-1.dll")) return;
    std::bitset<kThreadSlots> filled;
    for (DWORD slot = 0; slot < kThreadSlots; ++slot) filled[slot] = ::TlsGetValue(slot) != nullptr;
    pthread_self();
    DWORD found = TLS_OUT_OF_INDEXES;
    for (DWORD slot = 0; slot < kThreadSlots; ++slot) {
        if (filled[slot] || !::TlsGetValue(slot)) continue;
        if (found != TLS_OUT_OF_INDEXES) return;  // which one is the runtime's is not known
        found = slot;
    }
    if (found == TLS_OUT_OF_INDEXES || !HoldsThisThreadsRecord(found)) return;
    runtimeSlot = found;
    std::atexit(&GiveBackRuntimeSlot);
}

using Initializer = void (*)();
extern "C" {
// Among the C runtime's initializers, which run before any static object of the module is built:
// right after the one that sets up its exit list (.CRT$XIAA).
__attribute__((section(".CRT$XIB"), used)) const Initializer kelvarn2FindRuntimeSlot =
    &FindRuntimeSlot;
}

}  // namespace

K2_PROCESS_TABLE(ServedLog, Kelvarn2SharedLog, ownLog)

const SharedLog& ProcessLog() {
    logUsed = true;
    return ServedLog();
}

}  // namespace LogManager::internal
