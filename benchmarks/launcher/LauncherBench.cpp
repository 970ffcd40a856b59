// Kelvarn2.exe against a bare loader of the same five modules, whole processes side by side, and
// the launcher's own cost per start-up step measured in this process.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench.h"
#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "gameexplorer/GameAccess.h"
#include "launcher/Launcher.h"
#include "logmanager/CrashReport.h"

namespace fs = std::filesystem;

namespace {

// Gives the seconds from just before the process is created until it has exited, so loading,
// running and teardown all count. A process that cannot start is reported and gives 0.
double RunProcess(const fs::path& exe) {
    // The quotes keep a path with spaces together as one program name. The text is a local,
    // writable string because CreateProcessW may modify the command line it is given.
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    double start = Now();
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          exe.parent_path().c_str(), &startup, &process)) {
        std::printf("cannot start %ls\n", exe.c_str());
        return 0;
    }
    // CreateProcessW hands over two open handles; the wrappers own both, so a long series of
    // rounds does not pile them up.
    Scoped::KernelHandle thread(process.hThread), child(process.hProcess);
    ::WaitForSingleObject(child.Get(), INFINITE);
    // Read before the wrappers close their handles, so that closing them stays out of the time.
    double elapsed = Now() - start;
    return elapsed;
}

// Gives the mean cost of one call in microseconds: 200 rounds taking 0.01 s in total give 50. One
// clock reading at each end spreads the timer's own cost over the rounds, which must be more than
// 0.
template <typename Step>
double PerCall(int rounds, Step step) {
    double start = Now();
    for (int i = 0; i < rounds; ++i) step();
    return (Now() - start) / rounds * 1e6;
}

}  // namespace

int main() {
    fs::path here = fs::path(FileUtils::GetExeDirW());
    fs::path folder = fs::temp_directory_path() / "k2-launcher-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto copy = [&](const fs::path& from, const char* to) {
        fs::copy_file(from, folder / to, fs::copy_options::overwrite_existing);
    };
    copy(here / "../bin/Kelvarn2.exe", "Kelvarn2.exe");
    copy(here / "../bin/Kelvarn2Watcher.exe", "Kelvarn2Watcher.exe");  // started as it ships
    copy(here / "bench_bare_loader.exe", "BareLoader.exe");
    copy(here / "bench_bare_loader_user32.exe", "BareLoaderUser32.exe");
    copy(here / "bench_bare_loader_access.exe", "BareLoaderAccess.exe");
    copy(here / "bench_quick_game.dll", "Game.dll");
    for (const char* name : {"pf.dll", "ps.dll", "mss.dll", "features.dll"})
        copy(here / "bench_quick_module.dll", name);

    // Paired rounds (Bench.h): each starts the launcher and a floor back to back, so a busy
    // machine weighs on both alike. A whole process under Wine varies by a fifth from start to
    // start, so the fair floor gets enough rounds for two runs to agree within a few per cent.
    auto start = [&](const char* program, std::vector<double>& times) {
        return [&folder, &times, program] { times.push_back(RunProcess(folder / program)); };
    };
    auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    for (const char* program :
         {"Kelvarn2.exe", "BareLoaderAccess.exe", "BareLoader.exe", "BareLoaderUser32.exe"})
        RunProcess(folder / program);  // warm the file cache
    std::vector<double> launcher, access, modules, user32;
    PairedRatio fair =
        MeasurePaired(201, start("Kelvarn2.exe", launcher), start("BareLoaderAccess.exe", access));
    std::printf(
        "whole process, median of %zu: Kelvarn2.exe %.1f ms, bare loader with the access "
        "check %.1f ms\n",
        launcher.size(), median(launcher) * 1e3, median(access) * 1e3);
    PrintRatio("ratio launcher / bare loader with the access check's COM calls (fair floor)", fair,
               "target at most 1.05");
    std::vector<double> unused;
    PairedRatio onlyModules =
        MeasurePaired(31, start("Kelvarn2.exe", unused), start("BareLoader.exe", modules));
    std::printf("old floor, loads the modules only: %.1f ms\n", median(modules) * 1e3);
    PrintRatio("old floor, ratio launcher / loads the modules only", onlyModules);
    PairedRatio withUser32 =
        MeasurePaired(31, start("Kelvarn2.exe", unused), start("BareLoaderUser32.exe", user32));
    std::printf("old floor, loads the modules and starts user32: %.1f ms\n", median(user32) * 1e3);
    PrintRatio("old floor, ratio launcher / loads the modules and starts user32", withUser32);

    std::printf("launcher steps in process, microseconds per call:\n");
    std::printf(
        "  working directory      %8.1f\n", PerCall(200, [] {
            ::SetCurrentDirectoryW(FileUtils::ExtractFileDir(FileUtils::GetExePathW()).c_str());
        }));
    std::printf("  display, session, OS   %8.1f\n", PerCall(200, [] {
                    DEVMODEA mode = {};
                    mode.dmSize = sizeof(mode);
                    ::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
                    ::GetSystemMetrics(SM_REMOTESESSION);
                    OSVERSIONINFOA version = {};
                    version.dwOSVersionInfoSize = sizeof(version);
                    ::GetVersionExA(&version);
                }));
    std::printf("  access check           %8.1f\n", PerCall(20, [] {
                    bool allowed = true;
                    CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed);
                }));
    std::printf(
        "  instance mutex         %8.1f\n", PerCall(200, [] {
            std::wstring name;
            FileUtils::GetProfileFolderName(name);
            ::CloseHandle(::CreateMutexW(nullptr, TRUE, (L"k2 bench mutex " + name).c_str()));
        }));
    // Once per process: the handlers and the waiting report writer thread.
    double installStart = Now();
    LogManager::InstallCrashHandler(LogManager::CrashReportSettings());
    std::printf("  crash capture, once    %8.1f\n", (Now() - installStart) * 1e6);
    ::SetDllDirectoryW(folder.c_str());
    std::printf("  load and free modules  %8.1f\n", PerCall(50, [] {
                    GameModule table[MaxGameModules];
                    int count = 0;
                    LoadGameModules(table, count);
                    for (int i = 0; i < count; ++i) ::FreeLibrary(table[i].handle);
                }));
    fs::remove_all(folder);
    return 0;
}
