// Lines through the debug stream, against the least that every debug line must do: the same stamped
// line, one WriteFile on a file opened as the log opens its own and one debugger call; and the
// debug channel's file output alone, against the stamp and the WriteFile. Then the cost of the lock
// that makes lines whole from several threads: one thread's lines delivered with it and without it,
// in alternating rounds. Last, the latency a game's main thread feels: the p99 of one of its lines
// while 8 threads log flat out, and the same with one added output, against the same calls made
// by 9 threads that share no lock, on an idle machine and while another process keeps every core
// busy.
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

// Line i, stamped as the file output stamps it, written with one WriteFile call.
void WriteStampedLine(HANDLE file, char (&line)[128], int i) {
    double seconds = static_cast<double>(::GetTickCount() - GetStartTick()) * 0.001;
    int length =
        _snprintf(line, sizeof(line), "%.4f: unit %d moved to sector %d\r\n", seconds, i, i % 97);
    DWORD written = 0;
    ::WriteFile(file, line, length, &written, nullptr);
}

constexpr int kRoundLines = 400;
constexpr int kPairedRounds = 101;

// A file as the log opens its own: written at the handle's position, shared with every other
// writer.
Scoped::FileHandle OpenAsTheLog(const std::wstring& path) {
    return Scoped::FileHandle(::CreateFileW(
        path.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void StreamLines(std::ostream& stream, int lines) {
    for (int i = 0; i < lines; ++i) stream << "unit " << i << " moved to sector " << i % 97 << '\n';
}

// The stamp and the WriteFile of each line, as the file output makes them.
void StampedLines(HANDLE file, int lines) {
    char line[128];
    for (int i = 0; i < lines; ++i) WriteStampedLine(file, line, i);
}

// The debug channel's own file output, written the same lines without the channels.
void FileOutputLines(int lines) {
    LogManager::FileOutput* file = LogManager::GetFileOutput(LogManager::DebugChannel);
    char line[128];
    for (int i = 0; i < lines; ++i) {
        _snprintf(line, sizeof(line), "unit %d moved to sector %d\r\n", i, i % 97);
        file->Write(line);
    }
}

void PrintTarget(const char* label, const PairedRatio& ratio, const char* target) {
    std::printf("%s: %.2f (%s; spread %.2f-%.2f over %d rounds)\n", label, ratio.median, target,
                ratio.lower, ratio.upper, ratio.rounds);
    std::fflush(stdout);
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
// LogManager::WriteLine, the process's delivery (which takes the lock only for added outputs), and
// straight to the channel's own method, which takes none; alternating line by line, in turns,
// spreads the debugger's ups and downs over both.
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

// An uncontended enter and leave of a critical section, the kind the log's lock is: its own cost
// on one thread.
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
    constexpr int kRounds = kPairedRounds;
    Scoped::FileHandle file = OpenAsTheLog(floorPath);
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
    std::printf(
        "  delivered by LogManager::WriteLine %.2f us, by the channel's method %.2f us: "
        "ratio %.4f\n",
        withLock * 1e6, withoutLock * 1e6, withLock / withoutLock);
    std::printf("  LogManager::WriteLine / floor: %.2f\n", withLock / floorLine);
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

// The floor's line: stamped as the file output stamps it, one WriteFile call on a file opened as
// the log's, then the debugger call, with no lock of the log's.
void FloorLine(HANDLE file, const char* what, int thread, int i) {
    char line[128];
    double seconds = static_cast<double>(::GetTickCount() - GetStartTick()) * 0.001;
    int length = _snprintf(line, sizeof(line), "%.4f: %s %d line %d\r\n", seconds, what, thread, i);
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    ::OutputDebugStringA(line + 8);
}

// Counts the lines it receives: an added output, which every line reaches under the log's lock.
class CountingOutput : public LogManager::ILogOutput {
public:
    void Write(const char*) override { ++lines; }
    unsigned long lines = 0;
};

void ReportMainThreadLatency(const std::wstring& floorPath, const char* machine) {
    constexpr int kRounds = 10;  // in turns, so all three see the same machine
    Scoped::FileHandle file = OpenAsTheLog(floorPath);
    std::vector<double> logged, withOutput, floor;
    auto busyLines = [](int thread, int i) {
        GetDebugStream() << "thread " << thread << " line " << i << '\n';
    };
    auto mainLines = [](int i) { GetDebugStream() << "main 8 line " << i << '\n'; };
    CountingOutput counting;
    for (int round = 0; round < kRounds; ++round) {
        TimeMainLines(busyLines, mainLines, kRoundLines, logged);
        LogManager::AddOutput(LogManager::DebugChannel, &counting);
        TimeMainLines(busyLines, mainLines, kRoundLines, withOutput);
        LogManager::RemoveOutput(LogManager::DebugChannel, &counting);
        HANDLE floorFile = file.Get();
        TimeMainLines([floorFile](int thread, int i) { FloorLine(floorFile, "thread", thread, i); },
                      [floorFile](int i) { FloorLine(floorFile, "main", 8, i); }, kRoundLines,
                      floor);
    }
    double loggedP99 = Percentile99(logged), withOutputP99 = Percentile99(withOutput),
           floorP99 = Percentile99(floor);
    std::printf(
        "main-thread line p99 %.1f us with 8 logging threads%s, %.1f us with one added "
        "output, floor p99 %.1f us\n",
        loggedP99 * 1e6, machine, withOutputP99 * 1e6, floorP99 * 1e6);
    std::printf(
        "main-thread line p99 with 8 logging threads%s / floor: %.2f (target at most 1.5)\n",
        machine, loggedP99 / floorP99);
    std::printf(
        "main-thread line p99 with 8 logging threads and one added output%s / floor: %.2f "
        "(its Write called under the log's lock)\n",
        machine, withOutputP99 / floorP99);
    std::fflush(stdout);
}

// Another process that keeps every core busy until it is ended: this program, started again.
class BusyMachine {
public:
    BusyMachine() {
        std::wstring command = L"\"" + FileUtils::GetExePathW() + L"\" busy";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started = {};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started)) {
            process_.Reset(started.hProcess);
            ::CloseHandle(started.hThread);
        }
        ::Sleep(500);  // its threads are spinning
    }
    ~BusyMachine() {
        if (process_) ::TerminateProcess(process_.Get(), 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    Scoped::KernelHandle process_;
};

[[noreturn]] void SpinEveryCore() {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> spinners;
    for (unsigned c = 0; c < cores; ++c)
        spinners.emplace_back([] {
            std::atomic<unsigned long> spins{0};
            for (;;) spins.fetch_add(1, std::memory_order_relaxed);
        });
    for (;;) ::Sleep(INFINITE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "busy") SpinEveryCore();
    std::wstring floorPath = FileUtils::GetExeDirW() + L"\\profile\\bench_floor.log";
    WriteDebugLine("warm-up");  // builds the channels and opens their files
    {
        Scoped::FileHandle floor = OpenAsTheLog(floorPath);
        HANDLE file = floor.Get();
        PrintTarget("debug stream / WriteFile + OutputDebugStringA per line (fair floor)",
                    MeasurePaired(
                        kPairedRounds, [] { StreamLines(GetDebugStream(), kRoundLines); },
                        [file] { WriteFileAndDebuggerFloor(file, kRoundLines); }),
                    "target at most 1.10");
        PrintTarget("file output alone / stamp + one WriteFile per line (fair floor)",
                    MeasurePaired(
                        kPairedRounds, [] { FileOutputLines(kRoundLines); },
                        [file] { StampedLines(file, kRoundLines); }),
                    "target at most 1.10");
        // Every error line goes to both files and to the debugger twice: no floor does that less.
        PairedRatio error = MeasurePaired(
            kPairedRounds, [] { StreamLines(GetErrorStream(), kRoundLines); },
            [] { StreamLines(GetDebugStream(), kRoundLines); });
        std::printf("error stream / debug stream: %.2f (each error line reaches both files)\n",
                    error.median);
    }
    ReportLockCost(floorPath);
    ReportMainThreadLatency(floorPath, "");
    {
        BusyMachine busy;
        ReportMainThreadLatency(floorPath, ", machine busy");
    }
    std::filesystem::remove(floorPath);
    return 0;
}
