// 100,000 stamped lines through the debug stream to the debug channel's file, against the floor
// for a log that flushes every line: the same stamped lines, one WriteFile call each.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Bench.h"
#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogManager.h"

namespace {

constexpr int kLines = 100000;

double WriteFileFloor(const std::wstring& path) {
    Scoped::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    char line[128];
    double start = Now();
    for (int i = 0; i < kLines; ++i) {
        double seconds = static_cast<double>(::GetTickCount() - GetStartTick()) * 0.001;
        int length = _snprintf(line, sizeof(line), "%.4f: unit %d moved to sector %d\r\n", seconds,
                               i, i % 97);
        DWORD written = 0;
        ::WriteFile(file.Get(), line, length, &written, nullptr);
    }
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
    std::filesystem::remove(floorPath);
    return 0;
}
