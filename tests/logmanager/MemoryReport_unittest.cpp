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

MEMORYSTATUS figures = {};
void Figures(MEMORYSTATUS* status) { *status = figures; }

TEST(MemoryUsage, ShowsTheUsageAndItsChangeSinceThePreviousLine) {
    LogMemoryUsage({1000, 1000}, "f", 0, "");  // whatever ran before: no memory in use now
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    IncreaseIndent();
    LogMemoryUsage({1073741824, 536870912}, "loader", 12, "Game::Load");
    DecreaseIndent();
    LogMemoryUsage({1073741824, 536870912 + 4096}, "loader", 13, "Load");
    // 2.25 GiB used prints as a negative number; the change is a 32-bit difference too.
    LogMemoryUsage({0xC0000000u, 0x30000000u}, "big", 1, nullptr);
    LogMemoryUsage({1000, 1000}, "f", -5, "");
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{
                  "[Memory] [loader,12,Load]     Memory, used/total: 536870912 bytes/1073741824 "
                  "bytes, 50.00% used, +536870912 bytes",
                  "[Memory] [loader,13,Load] Memory, used/total: 536866816 bytes/1073741824 bytes, "
                  "50.00% used, -4096 bytes",
                  "[Memory] [big,1,] Memory, used/total: -1879048192 bytes/3221225472 bytes, "
                  "-58.33% used, +1879052288 bytes",
                  "[Memory] [f,-5,] Memory, used/total: 0 bytes/1000 bytes, 0.00% used, "
                  "+1879048192 bytes",
              }));
}

// Numbers in a fresh stream's decimal formatting whatever the caller left on the debug stream, and
// the caller's formatting as it was afterwards.
TEST(MemoryReport, PrintsDecimalWhateverTheCallerSetAndKeepsTheCallersFormatting) {
    std::ostream& out = GetDebugStream();
    std::ios callers(nullptr);
    callers.copyfmt(out);
    figures = {};
    figures.dwTotalPhys = 2000;
    figures.dwAvailPhys = 500;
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
    figures.dwTotalPhys = 8 * 1048576 + 5;
    figures.dwAvailPhys = 1023;
    figures.dwTotalPageFile = 3 * 1048576;
    figures.dwAvailPageFile = 2048;
    figures.dwTotalVirtual = 2047 * 1048576;
    figures.dwAvailVirtual = 1024 * 1048576 + 1;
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

// A 64-bit process gets the full figures; the report keeps them 32-bit as a 32-bit process gets
// them, clipped at 0xFFFFFFFF rather than wrapped to a small number.
TEST(MemoryStatus, FiguresBeyond32BitsAreClippedNotWrapped) {
    if (sizeof(SIZE_T) == 4) GTEST_SKIP() << "a 32-bit SIZE_T holds no larger figure";
    constexpr unsigned long long kGiB = 1ull << 30;
    figures = {};
    figures.dwTotalPhys = static_cast<SIZE_T>(16 * kGiB + 4096);
    figures.dwAvailPhys = static_cast<SIZE_T>(4 * kGiB + 1024);
    figures.dwTotalVirtual = static_cast<SIZE_T>(128 * 1024 * kGiB);
    figures.dwAvailVirtual = static_cast<SIZE_T>(3 * kGiB);
    figures.dwTotalPageFile = static_cast<SIZE_T>(5 * kGiB);
    LogManager::ScopedMemoryStatusSource source(&Figures);
    MemoryState state = GetMemoryState();
    EXPECT_EQ(state.totalPhys, 0xFFFFFFFFul);
    EXPECT_EQ(state.availPhys, 0xFFFFFFFFul);
    TestSupport::ChannelRecorder log(LogManager::DebugChannel);
    LogMemoryStatus("big", MemoryReportBlock | MemoryReportMB);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "-----------------Memory(big)---------------",
                               "4095 total MB of virtual memory.",
                               "3072  free MB of virtual memory.",
                               "4095 total MB of physical memory.",
                               "4095  free MB of physical memory.",
                               "4095  used MB of physical memory.",
                               "4095 total MB of paging file.",
                               "0  free MB of paging file.",
                               "0  percent of memory is in use.",
                               "-------------------------------------------------------",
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
