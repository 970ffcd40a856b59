// The memory report's lines, with figures chosen by the test.
#include "logmanager/MemoryReport.h"

#include <iomanip>
#include <regex>

#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "TestSupport.h"
#include "logmanager/Indent.h"
#include "logmanager/LogManager.h"

namespace {

MEMORYSTATUSEX figures = {};
void Figures(MEMORYSTATUSEX* status) { *status = figures; }

constexpr unsigned long long kGiB = 1ull << 30;

TEST(MemoryUsage, ShowsTheUsageAndItsChangeSinceThePreviousLine) {
    LogMemoryUsage({1000, 1000}, "f", 0, "");  // whatever ran before: no memory in use now
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    IncreaseIndent();
    LogMemoryUsage({1073741824, 536870912}, "loader", 12, "Game::Load");
    DecreaseIndent();
    LogMemoryUsage({1073741824, 536870912 + 4096}, "loader", 13, "Load");
    // Beyond 2 GiB and beyond 4 GiB the figures keep their true size, and so does the change.
    LogMemoryUsage({0xC0000000u, 0x30000000u}, "big", 1, nullptr);
    LogMemoryUsage({16 * kGiB, 4 * kGiB}, "bigger", 2, "");
    LogMemoryUsage({1000, 1000}, "f", -5, "");
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{
                  "[Memory] [loader,12,Load]     Memory, used/total: 536870912 bytes/1073741824 "
                  "bytes, 50.00% used, +536870912 bytes",
                  "[Memory] [loader,13,Load] Memory, used/total: 536866816 bytes/1073741824 bytes, "
                  "50.00% used, -4096 bytes",
                  "[Memory] [big,1,] Memory, used/total: 2415919104 bytes/3221225472 bytes, "
                  "75.00% used, +1879052288 bytes",
                  "[Memory] [bigger,2,] Memory, used/total: 12884901888 bytes/17179869184 bytes, "
                  "75.00% used, +10468982784 bytes",
                  "[Memory] [f,-5,] Memory, used/total: 0 bytes/1000 bytes, 0.00% used, "
                  "-12884901888 bytes",
              }));
}

// Numbers in a fresh stream's decimal formatting whatever the caller left on the debug stream, and
// the caller's formatting as it was afterwards.
TEST(MemoryReport, PrintsDecimalWhateverTheCallerSetAndKeepsTheCallersFormatting) {
    std::ostream& out = GetDebugStream();
    std::ios callers(nullptr);
    callers.copyfmt(out);
    figures = {};
    figures.ullTotalPhys = 2000;
    figures.ullAvailPhys = 500;
    LogManager::ScopedMemoryStatusSource source(&Figures);
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryUsage({1000, 1000}, "f", 1, "F");  // no memory in use: the next change is its use
    out << std::hex << std::showbase << std::showpos << std::uppercase << std::setfill('*')
        << std::left;
    const std::ios_base::fmtflags flags = out.flags();
    LogMemoryUsage({1000, 500}, "f", 26, "F");
    LogMemoryStatus("t", 0);
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.fill(), '*');
    out.copyfmt(callers);
    std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(
        texts[1],
        "[Memory] [f,26,F] Memory, used/total: 500 bytes/1000 bytes, 50.00% used, +500 bytes");
    EXPECT_EQ(texts[2], "Memory(t) Physical, used/total: 1500 bytes/2000 bytes");
}

TEST(MemoryStatus, WritesOneLineOrTheBlockInTheChosenUnit) {
    figures = {};
    figures.dwMemoryLoad = 37;
    figures.ullTotalPhys = 8 * 1048576 + 5;
    figures.ullAvailPhys = 1023;
    figures.ullTotalPageFile = 3 * 1048576;
    figures.ullAvailPageFile = 2048;
    figures.ullTotalVirtual = 2047 * 1048576;
    figures.ullAvailVirtual = 1024 * 1048576 + 1;
    LogManager::ScopedMemoryStatusSource source(&Figures);
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryStatus("start", 0);
    LogMemoryStatus(nullptr, MemoryReportKB);
    LogMemoryStatus("both", MemoryReportKB | MemoryReportMB);
    LogMemoryStatus("block", MemoryReportBlock | MemoryReportKB | 0x100);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "Memory(start) Physical, used/total: 8387590 bytes/8388613 bytes",
                               "Memory() Physical, used/total: 8191 KB/8192 KB",
                               "Memory(both) Physical, used/total: 7 MB/8 MB",
                               "-----------------Memory(block)---------------",
                               "2096128 total KB of virtual memory.",
                               "1048576  free KB of virtual memory.",
                               "8192 total KB of physical memory.",
                               "0  free KB of physical memory.",
                               "8191  used KB of physical memory.",
                               "3072 total KB of paging file.",
                               "2  free KB of paging file.",
                               "37  percent of memory is in use.",
                               "-------------------------------------------------------",
                           }));
}

// A machine of 16 GiB: a 32-bit process, too, reports what it has (GlobalMemoryStatus would give it
// the same 2 GiB as total and as free, and so 0 used beside 75 percent in use).
TEST(MemoryStatus, AMachineOfMoreThan4GBShowsItsTrueSizes) {
    figures = {};
    figures.dwMemoryLoad = 75;
    figures.ullTotalPhys = 16 * kGiB + 4096;
    figures.ullAvailPhys = 4 * kGiB + 1024;
    figures.ullTotalVirtual = 128 * 1024 * kGiB;
    figures.ullAvailVirtual = 3 * kGiB;
    figures.ullTotalPageFile = 5 * kGiB;
    LogManager::ScopedMemoryStatusSource source(&Figures);
    MemoryState state = GetMemoryState();
    EXPECT_EQ(state.totalPhys, 16 * kGiB + 4096);
    EXPECT_EQ(state.availPhys, 4 * kGiB + 1024);
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryStatus("big", MemoryReportBlock | MemoryReportMB);
    LogMemoryStatus("line", MemoryReportKB);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "-----------------Memory(big)---------------",
                               "134217728 total MB of virtual memory.",
                               "3072  free MB of virtual memory.",
                               "16384 total MB of physical memory.",
                               "4096  free MB of physical memory.",
                               "12288  used MB of physical memory.",
                               "5120 total MB of paging file.",
                               "0  free MB of paging file.",
                               "75  percent of memory is in use.",
                               "-------------------------------------------------------",
                               "Memory(line) Physical, used/total: 12582915 KB/16777220 KB",
                           }));
}

TEST(MemoryStatus, TheSystemsOwnFiguresHaveTheSameShape) {
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryStatus("real", MemoryReportMB);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(std::regex_match(
        log.Texts()[0], std::regex(R"(Memory\(real\) Physical, used/total: \d+ MB/\d+ MB)")))
        << log.Texts()[0];
    MemoryState state = GetMemoryState();
    EXPECT_GT(state.totalPhys, 0u);
    EXPECT_LE(state.availPhys, state.totalPhys);
}

// The used and total figures agree with the system's own share in use, whatever the machine's
// size: one block is read from one call.
TEST(MemoryStatus, TheSystemsUsedMemoryAgreesWithItsShareInUse) {
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryStatus("real", MemoryReportBlock | MemoryReportKB);
    std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 10u);
    auto figure = [&texts](size_t line) { return std::stod(texts[line]); };
    double total = figure(3), used = figure(5), percent = figure(8);
    ASSERT_GT(total, 0);
    EXPECT_NEAR(used / total * 100, percent, 2) << texts[3] << "\n" << texts[5] << "\n" << texts[8];
}

TEST(ShortFunctionName, KeepsThePartAfterTheLastColon) {
    const char* templated = "StdLib::GrowCharBuffer<char,class string>::VPrintf";
    EXPECT_STREQ(ShortFunctionName(templated), "VPrintf");
    EXPECT_EQ(ShortFunctionName(templated), templated + 43) << "points into the name";
    EXPECT_STREQ(ShortFunctionName("Game::"), "");
    const char* plain = "main";
    EXPECT_EQ(ShortFunctionName(plain), plain);
    EXPECT_STREQ(ShortFunctionName(nullptr), "");
    EXPECT_STREQ(ShortFunctionName(""), "");
}

}  // namespace
