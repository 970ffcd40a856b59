// Kelvarn2Watcher.exe: started by the game's crash handler before the game runs, it writes the
// game's crash reports from outside the game's process, where a crashed thread that holds the
// game's heap or loader lock cannot stop the dump, and shows the player's box. It ends when the
// game ends. Its command line: logmanager/internal/WatcherProtocol.h.
#include "Std/Platform.h"

#include "Std/Scoped.h"
#include "logmanager/internal/CrashWriter.h"
#include "logmanager/internal/WatcherProtocol.h"

namespace {

using LogManager::internal::CrashBlock;

// The game logs the line between the dump and the text's last lines.
constexpr DWORD kLogWait = 5000;

// A handle of the game's, as this process's own.
Scoped::KernelHandle FromGame(HANDLE game, HANDLE value) {
    HANDLE own = nullptr;
    if (!::DuplicateHandle(game, value, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return Scoped::KernelHandle();
    return Scoped::KernelHandle(own);
}

// The game started this process, so it was there first: a later process under the same id is
// another program.
bool StartedBefore(HANDLE game) {
    FILETIME gameCreated, ownCreated, unused;
    return ::GetProcessTimes(game, &gameCreated, &unused, &unused, &unused) &&
           ::GetProcessTimes(::GetCurrentProcess(), &ownCreated, &unused, &unused, &unused) &&
           ::CompareFileTime(&gameCreated, &ownCreated) <= 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LogManager::internal::WatcherHandles given;
    if (!LogManager::internal::ParseWatcherCommandLine(::GetCommandLineW(), given)) return 2;
    Scoped::KernelHandle game(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, given.gameId));
    if (!game || !StartedBefore(game.Get())) return 2;
    Scoped::KernelHandle mapping = FromGame(game.Get(), given.block);
    Scoped::KernelHandle ask = FromGame(game.Get(), given.ask);
    Scoped::KernelHandle logged = FromGame(game.Get(), given.logged);
    Scoped::KernelHandle finished = FromGame(game.Get(), given.finished);
    Scoped::KernelHandle ready = FromGame(game.Get(), given.ready);
    if (!mapping || !ask || !logged || !finished || !ready) return 2;
    auto* block = static_cast<CrashBlock*>(
        ::MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CrashBlock)));
    if (!block) return 2;
    LogManager::internal::MiniDumpWriteDumpFunction* writeDump =
        LogManager::internal::LoadSystemMiniDumpWriteDump(game.Get());
    ::SetEvent(ready.Get());
    for (;;) {
        HANDLE asked[] = {game.Get(), ask.Get()};
        if (::WaitForMultipleObjects(2, asked, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        LONG request = block->request;
        ::InterlockedExchange(&block->accepted, request);
        LogManager::internal::WriteCrashFiles(*block, game.Get(), ::GetProcessId(game.Get()),
                                              LogManager::internal::DumpWriter::Watcher, writeDump);
        ::InterlockedExchange(&block->answered, request);
        HANDLE line[] = {game.Get(), logged.Get()};
        ::WaitForMultipleObjects(2, line, FALSE, kLogWait);
        LogManager::internal::FinishCrashFiles(*block);
        LogManager::internal::ShowCrashBox(*block, MB_SETFOREGROUND);
        ::SetEvent(finished.Get());
    }
}
