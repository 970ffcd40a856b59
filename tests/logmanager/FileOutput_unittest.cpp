// Log files on disk: exact bytes, time stamps, the ".old" backup and the folder it lives in.
#include "logmanager/FileOutput.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"
#include "logmanager/Clock.h"

namespace fs = std::filesystem;

namespace {

void WriteFileText(const std::wstring& path, const std::string& text) {
    std::ofstream(fs::path(path), std::ios::binary) << text;
}

unsigned long fakeTicks = 0;
unsigned long FakeTicks() { return fakeTicks; }

using LogManager::FileOutput;

TEST(FileOutput, WritesTheLinesBytesUnchangedWithoutATimeStamp) {
    TestSupport::TempDir dir;
    std::wstring path = dir / L"plain.log";
    {
        FileOutput out(path.c_str(), FileOutput::AutoFlush);
        ASSERT_TRUE(out.IsOpen());
        out.Write("first\r\n");
        out.Write("\r\n");
        out.Write("no line end\n");
        EXPECT_EQ(TestSupport::ReadFileBytes(path), "first\r\n\r\nno line end\n")
            << "flushed after every line";
    }
}

TEST(FileOutput, StampsEachLineWithTheSecondsSinceTheStartTick) {
    struct {
        unsigned long long sinceStart;
        const char* stamp;
    } cases[] = {
        {0, "0.0000: "},
        {1234, "1.2340: "},
        {3600000, "3600.0002: "},  // the single-precision 0.001 shows in the last digit
        {0xFFFFFFFFul, "4294967.4990: "},
        {0x100000000ull + 1234, "1.2340: "},  // the tick count wrapped: the stamp starts again
    };
    TestSupport::TempDir dir;
    std::wstring path = dir / L"stamped.log";
    FileOutput out(path.c_str(), FileOutput::TimeStamp | FileOutput::AutoFlush);
    LogManager::ClockSource clock = LogManager::SystemClock();
    clock.tickCount = &FakeTicks;
    LogManager::ScopedClockSource ticks(clock);
    std::string expected;
    for (const auto& c : cases) {
        fakeTicks = static_cast<unsigned long>(GetStartTick() + c.sinceStart);
        out.Write("line\r\n");
        expected += std::string(c.stamp) + "line\r\n";
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), expected);
}

TEST(FileOutput, KeepsThePreviousFileAsOldReplacingAnOlderBackup) {
    TestSupport::TempDir dir;
    std::wstring path = dir / L"run.log";
    for (const char* run : {"run 1\r\n", "run 2\r\n", "run 3\r\n"}) {
        FileOutput out(path.c_str(), 0);
        EXPECT_EQ(TestSupport::ReadFileBytes(path), "") << "a new log starts empty";
        out.Write(run);
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "run 3\r\n");
    EXPECT_EQ(TestSupport::ReadFileBytes(path + L".old"), "run 2\r\n");
}

TEST(FileOutput, AppendsToAPreviousLogThatCannotBeMovedAside) {
    TestSupport::TempDir dir;
    std::wstring path = dir / L"kept.log";
    WriteFileText(path, "earlier run\r\n");
    fs::create_directory(path + L".old");  // neither deleted nor replaced by a rename
    {
        FileOutput out(path.c_str(), 0);
        out.Write("this run\r\n");
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "earlier run\r\nthis run\r\n");
}

// A previous log held open by a program that does not share deletion cannot be moved aside.
TEST(FileOutput, KeepsTheOlderBackupWhenThePreviousLogCannotBeMovedAside) {
    TestSupport::TempDir dir;
    std::wstring path = dir / L"held.log";
    WriteFileText(path, "earlier run\r\n");
    WriteFileText(path + L".old", "older run\r\n");
    {
        Scoped::FileHandle holder(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.IsValid());
        FileOutput out(path.c_str(), 0);
        out.Write("this run\r\n");
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path + L".old"), "older run\r\n");
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "earlier run\r\nthis run\r\n");
}

TEST(FileOutput, ANetworkNameCreatesNoFoldersOnTheWay) {
    TestSupport::TempDir dir;
    {
        TestSupport::ScopedCurrentDirectory inDir(dir.Path());
        for (const wchar_t* name : {L"\\\\k2-no-such-server\\share\\logs\\x.log",
                                    L"//k2-no-such-server/share/logs/x.log"}) {
            FileOutput out(name, 0);
            EXPECT_FALSE(out.IsOpen());
            FileOutput narrow(TestSupport::Narrow(name).c_str(), 0);
            EXPECT_FALSE(narrow.IsOpen());
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(FileOutput, CreatesTheMissingFoldersOfItsPath) {
    TestSupport::TempDir dir;
    std::wstring path = dir / L"a\\b\\c.log";
    FileOutput out(path.c_str(), FileOutput::AutoFlush);
    out.Write("deep\r\n");
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "deep\r\n");
}

TEST(FileOutput, ABareNameOpensInTheCurrentDirectory) {
    TestSupport::TempDir dir;
    {
        TestSupport::ScopedCurrentDirectory inDir(dir.Path());
        FileOutput out("bare.log", FileOutput::AutoFlush);
        out.Write("here\r\n");
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(dir / L"bare.log"), "here\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(FileOutput, TellsItsOwnerWhenTheFileCannotBeOpened) {
    TestSupport::TempDir dir;
    WriteFileText(dir / L"file", "x");
    FileOutput out((dir / L"file\\inside.log").c_str(), 0);  // its folder is a file
    EXPECT_FALSE(out.IsOpen());
    out.Write("lost\r\n");  // silent, no crash
    FileOutput empty(static_cast<const char*>(nullptr), 0);
    EXPECT_FALSE(empty.IsOpen());
}

TEST(FileOutput, ExeFolderPlacesTheFileBesideTheExecutable) {
    std::wstring name = L"profile\\fileoutput_exe_folder.log";
    std::wstring path = FileUtils::GetExeDirW() + L"\\" + name;
    {
        FileOutput out(name.c_str(), FileOutput::ExeFolder | FileOutput::AutoFlush);
        out.Write("beside\r\n");
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "beside\r\n");
    fs::remove(path);
    fs::remove(path + L".old");
}

// Creating the folders of new logs never moves the process's current folder: another thread's
// relative opens keep finding their file all the while.
TEST(FileOutput, CreatingItsFoldersLeavesTheCurrentFolderToOtherThreads) {
    TestSupport::TempDir here, there;
    WriteFileText(here / L"marker.txt", "x");
    TestSupport::ScopedCurrentDirectory inHere(here.Path());
    std::atomic<bool> done{false};
    int opens = 0, failures = 0;
    std::thread reader([&] {
        while (!done) {
            ++opens;
            Scoped::FileHandle marker(::CreateFileW(L"marker.txt", GENERIC_READ, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
            failures += !marker.IsValid();
        }
    });
    for (int i = 0; i < 50; ++i) {
        std::wstring name = L"new" + std::to_wstring(i) + L"\\deeper\\x.log";
        FileOutput absolute((there / name).c_str(), 0);
        FileOutput relative(name.c_str(), 0);  // below the current folder
        EXPECT_TRUE(absolute.IsOpen() && relative.IsOpen()) << i;
    }
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0) << "of " << opens << " opens";
    EXPECT_TRUE(fs::exists(here / L"new49\\deeper\\x.log"));
}

// Threads that write one file at once, through one output or through one output each (two
// writers of the file, as two processes are): every line lands whole and once, each thread's in
// the order it wrote them, long lines (past the stack's buffer) among them.
TEST(FileOutput, LinesWrittenFromSeveralThreadsAtOnceLandWholeOnceAndInEachThreadsOrder) {
    constexpr int kThreads = 8, kLines = 400;
    for (bool outputPerThread : {false, true}) {
        SCOPED_TRACE(outputPerThread ? "an output per thread" : "one output");
        TestSupport::TempDir dir;
        std::wstring path = dir / L"threads.log";
        {
            std::vector<std::unique_ptr<FileOutput>> outputs;
            for (int t = 0; t < (outputPerThread ? kThreads : 1); ++t) {
                outputs.push_back(
                    std::make_unique<FileOutput>(path.c_str(), FileOutput::TimeStamp));
                ASSERT_TRUE(outputs.back()->IsOpen());
            }
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                FileOutput* out = outputs[outputPerThread ? t : 0].get();
                threads.emplace_back([out, t, &waiting] {
                    --waiting;
                    while (waiting > 0) std::this_thread::yield();
                    for (int i = 0; i < kLines; ++i) {
                        size_t width = i % 50 == 0 ? 3000 : 20 + (i * 7 + t) % 90;
                        out->Write(("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                    " " + std::string(width, static_cast<char>('a' + t)) + "\r\n")
                                       .c_str());
                    }
                });
            }
            for (std::thread& thread : threads) thread.join();
        }
        std::istringstream text(TestSupport::ReadFileBytes(path));
        std::regex line("\\d+\\.\\d{4}: thread (\\d) line (\\d+) ([a-h]+)\r");
        std::vector<int> next(kThreads, 0);
        int lines = 0;
        for (std::string read; std::getline(text, read); ++lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(read, match, line)) << "not whole: " << read.substr(0, 80);
            int t = std::stoi(match[1]), i = std::stoi(match[2]);
            EXPECT_EQ(i, next[t]++) << "thread " << t;
            EXPECT_EQ(match[3].str().find_first_not_of(static_cast<char>('a' + t)),
                      std::string::npos);
        }
        EXPECT_EQ(lines, kThreads * kLines);
    }
}

}  // namespace
