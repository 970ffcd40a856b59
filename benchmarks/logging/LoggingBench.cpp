// 100,000 stamped lines through the debug stream to the debug channel's file, against the floor
// for a log that flushes every line: the same stamped lines, one WriteFile call each. Then the
// cost of the lock that makes lines whole from several threads: one thread's lines delivered with
// it and without it, in alternating rounds, against the floor that also calls the debugger.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench.h"
#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/FileOutput.h"
#include "logmanager/LogManager.h"

namespace {

constexpr int kLines = 100000;

// Line i, stamped as the file output stamps it, written with one WriteFile call.
void WriteStampedLine(HANDLE file, char (&line)[128], int i) {
    double seconds = static_cast<double>(::GetTickCount() - GetStartTick()) * 0.001;
    int length =
        _snprintf(line, sizeof(line), "%.4f: unit %d moved to sector %d\r\n", seconds, i, i % 97);
    DWORD written = 0;
    ::WriteFile(file, line, length, &written, nullptr);
}

double WriteFileFloor(const std::wstring& path) {
    Scoped::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    char line[128];
    double start = Now();
    for (int i = 0; i < kLines; ++i) WriteStampedLine(file.Get(), line, i);
    return Now() - start;
}

double StreamLines(std::ostream& stream) {
    double start = Now();
    for (int i = 0; i < kLines; ++i)
        stream << "unit " << i << " moved to sector " << i % 97 << '\n';
    return Now() - start;
}

double DebuggerCalls() {
    double start = Now();
    for (int i = 0; i < kLines; ++i) ::OutputDebugStringA("unit 12345 moved to sector 42\r\n");
    return Now() - start;
}

// The debug channel's own file output, written the same stamped lines without the channels.
double FileOutputLines() {
    LogManager::FileOutput* file = LogManager::GetFileOutput(LogManager::DebugChannel);
    char line[128];
    double start = Now();
    for (int i = 0; i < kLines; ++i) {
        _snprintf(line, sizeof(line), "unit %d moved to sector %d\r\n", i, i % 97);
        file->Write(line);
    }
    return Now() - start;
}

// The same stamped line, one WriteFile and one OutputDebugStringA call each: what every line of the
// debug channel costs at least.
double WriteFileAndDebuggerFloor(HANDLE file, int lines) {
    char line[128];
    double start = Now();
    for (int i = 0; i < lines; ++i) {
        WriteStampedLine(file, line, i);
        ::OutputDebugStringA(line + 8);
    }
    return Now() - start;
}

// One round of finished lines to the debug channel, each line alternately through
// LogManager::WriteLine, which holds the lock for it, and straight to the channel's own method,
// which takes none; alternating line by line, in turns, spreads the debugger's ups and downs over
// both.
struct RoundCost {
    double locked = 0;
    double unlocked = 0;
};

RoundCost DeliverLines(int pairs) {
    LogManager::Channel& debug = LogManager::GetChannels()[LogManager::DebugChannel];
    char line[128];
    RoundCost cost;
    for (int i = 0; i < pairs; ++i) {
        _snprintf(line, sizeof(line), "unit %d moved to sector %d\r\n", i, i % 97);
        bool lockedFirst = i % 2 == 0;  // neither way always comes first
        for (bool locked : {lockedFirst, !lockedFirst}) {
            double start = Now();
            if (locked) {
                LogManager::WriteLine(LogManager::DebugChannel, line);
            } else {
                debug.WriteLine(line);
            }
            (locked ? cost.locked : cost.unlocked) += Now() - start;
        }
    }
    return cost;
}

// An uncontended enter and leave of a critical section, the lock's own cost on one thread.
double LockPairs(int pairs) {
    CRITICAL_SECTION section;
    ::InitializeCriticalSection(&section);
    double start = Now();
    for (int i = 0; i < pairs; ++i) {
        ::EnterCriticalSection(&section);
        ::LeaveCriticalSection(&section);
    }
    double elapsed = Now() - start;
    ::DeleteCriticalSection(&section);
    return elapsed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ReportLockCost(const std::wstring& floorPath) {
    constexpr int kRounds = 101, kRoundLines = 400;
    Scoped::FileHandle file(::CreateFileW(floorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<double> locked, unlocked, floor;
    for (int round = 0; round < kRounds; ++round) {
        RoundCost cost = DeliverLines(kRoundLines);
        locked.push_back(cost.locked / kRoundLines);
        unlocked.push_back(cost.unlocked / kRoundLines);
        floor.push_back(WriteFileAndDebuggerFloor(file.Get(), kRoundLines) / kRoundLines);
    }
    double withLock = Median(locked), withoutLock = Median(unlocked), floorLine = Median(floor);
    double pair = LockPairs(1000000) / 1000000;
    std::printf("one thread, median of %d rounds of %d lines each way, per line:\n", kRounds,
                kRoundLines);
    std::printf("  WriteFile + OutputDebugStringA floor %.2f us\n", floorLine * 1e6);
    std::printf("  delivered with the lock %.2f us, without it %.2f us: ratio %.4f\n",
                withLock * 1e6, withoutLock * 1e6, withLock / withoutLock);
    std::printf("  with the lock / floor: %.2f\n", withLock / floorLine);
    std::printf("  the lock alone (enter + leave) %.1f ns: %.3f%% of a line (target under 1%%)\n",
                pair * 1e9, pair / withLock * 100);
}

}  // namespace

int main() {
    std::wstring floorPath = FileUtils::GetExeDirW() + L"\\profile\\bench_floor.log";
    WriteDebugLine("warm-up");  // builds the channels and opens their files
    double floor = WriteFileFloor(floorPath);
    double debug = StreamLines(GetDebugStream());
    double error = StreamLines(GetErrorStream());
    double debugger = DebuggerCalls();
    double fileOnly = FileOutputLines();
    std::printf(
        "%d stamped lines: WriteFile floor %.1f ms, debug stream %.1f ms, error stream %.1f ms\n",
        kLines, floor * 1e3, debug * 1e3, error * 1e3);
    std::printf("ratio debug stream / floor: %.2f (target at most 1.5)\n", debug / floor);
    std::printf("ratio error stream / floor: %.2f (every line written to both files)\n",
                error / floor);
    // OutputDebugStringA is a platform call that every line makes and the floor does not; its
    // cost varies from run to run, so it is measured on its own rather than subtracted.
    std::printf("OutputDebugStringA alone: %.1f us per line\n", debugger / kLines * 1e6);
    std::printf("the debug channel's file output alone (stamp, write, flush) / floor: %.2f\n",
                fileOnly / floor);
    ReportLockCost(floorPath);
    std::filesystem::remove(floorPath);
    return 0;
}
