// What the crash handler takes from a program and from the watcher's command line, apart from a
// crash: the annotations' limits and the protocol's one format and one parse.
#include "logmanager/CrashReport.h"

#include <string>

#include <gtest/gtest.h>

#include "logmanager/internal/WatcherProtocol.h"

namespace {

using LogManager::internal::FormatWatcherArguments;
using LogManager::internal::ParseWatcherCommandLine;
using LogManager::internal::WatcherHandles;

HANDLE AsHandle(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

TEST(CrashAnnotations, RefuseANameTooLongToKeepWholeRatherThanCutIt) {
    std::string longest(31, 'n');
    std::string tooLong(32, 'n');
    EXPECT_TRUE(LogManager::SetCrashAnnotation(longest.c_str(), "kept"));
    EXPECT_FALSE(LogManager::SetCrashAnnotation(tooLong.c_str(), "cut"));
    // Cut to its first 31 characters, it would have replaced the annotation above.
    EXPECT_TRUE(LogManager::SetCrashAnnotation(longest.c_str(), nullptr));
}

TEST(WatcherProtocol, WhatTheGameFormatsTheWatcherParsesBack) {
    WatcherHandles given;
    given.gameId = 4242;
    given.block = AsHandle(0x1c);
    given.ask = AsHandle(0x20);
    given.logged = AsHandle(0x24);
    given.finished = AsHandle(0x28);
    given.ready = AsHandle(0xfffc);
    std::wstring line =
        L"\"C:\\Games\\Kelvarn 2\\Kelvarn2Watcher.exe\" " + FormatWatcherArguments(given);
    WatcherHandles parsed;
    ASSERT_TRUE(ParseWatcherCommandLine(line.c_str(), parsed));
    EXPECT_EQ(parsed.gameId, 4242u);
    EXPECT_EQ(parsed.block, given.block);
    EXPECT_EQ(parsed.ask, given.ask);
    EXPECT_EQ(parsed.logged, given.logged);
    EXPECT_EQ(parsed.finished, given.finished);
    EXPECT_EQ(parsed.ready, given.ready);
}

TEST(WatcherProtocol, ACommandLineThatIsNotTheGamesIsRefused) {
    const struct {
        const wchar_t* line;
        bool parsed;
    } cases[] = {
        // line                                       parsed
        {L"Kelvarn2Watcher.exe 1 2 3 4 5 6", true},
        {L"\"C:\\a b\\Kelvarn2Watcher.exe\" 1 2 3 4 5 6  ", true},
        {L"Kelvarn2Watcher.exe", false},
        {L"Kelvarn2Watcher.exe 1 2 3 4 5", false},      // a handle missing
        {L"Kelvarn2Watcher.exe 1 2 3 0 5 6", false},    // no handle is 0
        {L"Kelvarn2Watcher.exe 1 2 3 4 5 6 7", false},  // more than the game gives
        {L"Kelvarn2Watcher.exe 1 2 3 4 5 x", false},
        {L"Kelvarn2Watcher.exe 4294967296 2 3 4 5 6", false},    // no process id is that large
        {L"\"C:\\a b\\Kelvarn2Watcher.exe 1 2 3 4 5 6", false},  // the quote never closes
    };
    for (const auto& c : cases) {
        WatcherHandles parsed;
        EXPECT_EQ(ParseWatcherCommandLine(c.line, parsed), c.parsed) << c.line;
    }
}

}  // namespace
