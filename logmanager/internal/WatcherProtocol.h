// What the game and Kelvarn2Watcher.exe say to each other, written once for both sides. The game
// starts the watcher with its process id and the values of its handles, in its own handle table:
//   Kelvarn2Watcher <game's id> <report block> <ask> <logged> <finished> <ready>
// The watcher opens the game and duplicates the handles from it; nothing is inherited, so the
// watcher holds none of the game's other handles (its standard output, its files).
//   block     the shared CrashBlock (CrashWriter.h)
//   ask       set by the game: the report numbered `request` in the block is asked for; the
//             watcher answers in `accepted` at once and in `answered` once the files are written
//   logged    set by the game once the error log has the line (or could not take it)
//   finished  set by the watcher once the text is finished and the player's box closed
//   ready     set by the watcher once it can take a report
#pragma once

#include <cwchar>
#include <string>

#include "Std/Platform.h"

namespace LogManager::internal {

struct WatcherHandles {
    unsigned long gameId = 0;
    HANDLE block = nullptr;
    HANDLE ask = nullptr;
    HANDLE logged = nullptr;
    HANDLE finished = nullptr;
    HANDLE ready = nullptr;
};

// The arguments after the watcher's own path.
inline std::wstring FormatWatcherArguments(const WatcherHandles& handles) {
    auto handle = [](HANDLE value) {
        return L" " + std::to_wstring(reinterpret_cast<uintptr_t>(value));
    };
    return std::to_wstring(handles.gameId) + handle(handles.block) + handle(handles.ask) +
           handle(handles.logged) + handle(handles.finished) + handle(handles.ready);
}

// The watcher's whole command line, its own path first (quoted or not). False unless every value
// is there and none is 0.
inline bool ParseWatcherCommandLine(const wchar_t* line, WatcherHandles& out) {
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        if (!line) return false;
        ++line;
    } else {
        while (*line && *line != L' ') ++line;
    }
    unsigned long long values[6];
    for (unsigned long long& value : values) {
        wchar_t* end = nullptr;
        value = std::wcstoull(line, &end, 10);
        if (end == line || value == 0) return false;
        line = end;
    }
    while (*line == L' ') ++line;
    if (*line || values[0] > 0xFFFFFFFFull) return false;
    auto handle = [](unsigned long long value) {
        return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    };
    out.gameId = static_cast<unsigned long>(values[0]);
    out.block = handle(values[1]);
    out.ask = handle(values[2]);
    out.logged = handle(values[3]);
    out.finished = handle(values[4]);
    out.ready = handle(values[5]);
    return true;
}

}  // namespace LogManager::internal
