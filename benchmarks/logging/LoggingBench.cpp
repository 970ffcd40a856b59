// 100,000 stamped lines through the debug stream to the debug channel's file, against the floor
// for a log that flushes every line: the same stamped lines, one WriteFile call each. Then the
// cost of the lock that makes lines whole from several threads: one thread's lines delivered with
// it and without it, in alternating rounds, against the floor that also calls the debugger. Last,
// the latency a game's main thread feels: the p99 of one of its lines while 8 threads log flat
// out, against the same calls made by 9 threads that share no lock.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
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

// An uncontended enter and leave of a critical section: a lock's own cost on one thread (the log's
// lock, one interlocked exchange each way, costs no more).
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
    std::printf(
        "  a lock alone (critical section enter + leave) %.1f ns: %.3f%% of a line (target "
        "under 1%%)\n",
        pair * 1e9, pair / withLock * 100);
}

constexpr int kBusyThreads = 8;

double Percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 99 / 100];
}

// Runs busy(thread, i) flat out on kBusyThreads threads while the main thread times `lines`
// calls of mainLine(i), each on its own; adds those times to latencies.
template <typename Busy, typename MainLine>
void TimeMainLines(Busy busy, MainLine mainLine, int lines, std::vector<double>& latencies) {
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kBusyThreads; ++t) {
        threads.emplace_back([&, t] {
            ++running;
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) busy(t, i);
        });
    }
    while (running < kBusyThreads) std::this_thread::yield();
    for (int i = 0; i < lines; ++i) {
        double start = Now();
        mainLine(i);
        latencies.push_back(Now() - start);
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

// The floor's line: stamped as the file output stamps it, one WriteFile call on a file opened for
// appending, then the debugger call, with no lock of the log's.
void FloorLine(HANDLE file, const char* what, int thread, int i) {
    char line[128];
    double seconds = static_cast<double>(::GetTickCount() - GetStartTick()) * 0.001;
    int length = _snprintf(line, sizeof(line), "%.4f: %s %d line %d\r\n", seconds, what, thread, i);
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    ::OutputDebugStringA(line + 8);
}

void ReportMainThreadLatency(const std::wstring& floorPath) {
    constexpr int kRounds = 10, kRoundLines = 400;  // in turns, so both see the same machine
    Scoped::FileHandle file(::CreateFileW(floorPath.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<double> logged, floor;
    for (int round = 0; round < kRounds; ++round) {
        TimeMainLines(
            [](int thread, int i) {
                GetDebugStream() << "thread " << thread << " line " << i << '\n';
            },
            [](int i) { GetDebugStream() << "main 8 line " << i << '\n'; }, kRoundLines, logged);
        HANDLE floorFile = file.Get();
        TimeMainLines([floorFile](int thread, int i) { FloorLine(floorFile, "thread", thread, i); },
                      [floorFile](int i) { FloorLine(floorFile, "main", 8, i); }, kRoundLines,
                      floor);
    }
    double loggedP99 = Percentile99(logged), floorP99 = Percentile99(floor);
    std::printf("main-thread line p99 %.1f us with 8 logging threads, floor p99 %.1f us\n",
                loggedP99 * 1e6, floorP99 * 1e6);
    std::printf("main-thread line p99 with 8 logging threads / floor: %.2f (target at most 1.5)\n",
                loggedP99 / floorP99);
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
    ReportMainThreadLatency(floorPath);
    std::filesystem::remove(floorPath);
    return 0;
}
