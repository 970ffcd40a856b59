// Kelvarn2Watcher.exe: started by the game's crash handler before the game runs, it writes the
// game's crash reports from outside the game's process, where a crashed thread that holds the
// game's heap or loader lock cannot stop the dump, and shows the player's box. It ends when the
// game ends.
//   Kelvarn2Watcher <report block> <game's id> <ask> <dumped> <logged> <finished> <ready>
// Every other argument is an inherited handle's value.
#include <cwchar>

#include "Std/Platform.h"

#include "Std/Scoped.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/CrashWriter.h"

namespace {

constexpr int kHandles = 7;
// The game logs the line between the dump and the text's last lines.
constexpr DWORD kLogWait = 5000;

bool ReadHandles(HANDLE (&handles)[kHandles]) {
    const wchar_t* read = ::GetCommandLineW();
    // The program's own path first, quoted or not.
    if (*read == L'"') {
        read = std::wcschr(read + 1, L'"');
        if (!read) return false;
        ++read;
    } else {
        while (*read && *read != L' ') ++read;
    }
    for (HANDLE& handle : handles) {
        wchar_t* end = nullptr;
        unsigned long long value = std::wcstoull(read, &end, 10);
        if (end == read || value == 0) return false;
        handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
        read = end;
    }
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HANDLE handles[kHandles];
    if (!ReadHandles(handles)) return 2;
    auto [mapping, gameId, ask, dumped, logged, finished, ready] = handles;
    Scoped::KernelHandle game(::OpenProcess(
        PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(reinterpret_cast<uintptr_t>(gameId))));
    if (!game) return 2;
    auto* block = static_cast<LogManager::internal::CrashBlock*>(::MapViewOfFile(
        mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LogManager::internal::CrashBlock)));
    if (!block) return 2;
    LogManager::internal::MiniDumpWriteDumpFunction* writeDump =
        LogManager::internal::LoadSystemMiniDumpWriteDump();
    ::SetEvent(ready);
    for (;;) {
        HANDLE asked[] = {game.Get(), ask};
        if (::WaitForMultipleObjects(2, asked, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        LogManager::internal::WriteCrashFiles(*block, game.Get(), ::GetProcessId(game.Get()), true,
                                              writeDump);
        ::SetEvent(dumped);
        HANDLE line[] = {game.Get(), logged};
        ::WaitForMultipleObjects(2, line, FALSE, kLogWait);
        LogManager::internal::FinishCrashFiles(*block);
        if (block->kind == LogManager::internal::CrashKind::Crash && block->showBox) {
            ::InterlockedExchange(&block->boxShown, 1);
            LogManager::ShowMessageBox(LogManager::internal::CrashBoxText(*block),
                                       block->boxCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
            ::InterlockedExchange(&block->boxShown, 0);
        }
        ::SetEvent(finished);
    }
}
