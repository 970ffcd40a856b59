// Kelvarn2Watcher.exe: started by the game's crash handler before the game runs, it writes the
// game's crash reports from outside the game's process, where a crashed thread that holds the
// game's heap or loader lock cannot stop the dump. It ends when the game ends.
//   Kelvarn2Watcher <report block> <game process> <ask> <dumped> <logged> <finished> <ready>
// Every argument is an inherited handle's value.
#include <cwchar>

#include "Std/Platform.h"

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
    auto [mapping, game, ask, dumped, logged, finished, ready] = handles;
    auto* block = static_cast<LogManager::internal::CrashBlock*>(::MapViewOfFile(
        mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LogManager::internal::CrashBlock)));
    if (!block) return 2;
    LogManager::internal::MiniDumpWriteDumpFunction* writeDump =
        LogManager::internal::LoadSystemMiniDumpWriteDump();
    DWORD gameId = ::GetProcessId(game);
    ::SetEvent(ready);
    for (;;) {
        HANDLE asked[] = {game, ask};
        if (::WaitForMultipleObjects(2, asked, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        LogManager::internal::WriteCrashFiles(*block, game, gameId, true, writeDump);
        ::SetEvent(dumped);
        HANDLE line[] = {game, logged};
        ::WaitForMultipleObjects(2, line, FALSE, kLogWait);
        LogManager::internal::FinishCrashFiles(*block);
        ::SetEvent(finished);
    }
}
