// The string utilities against the platform's own calls, side by side in one run.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <shlwapi.h>

#include "Bench.h"
#include "Std/Platform.h"
#include "Std/StrUtils.h"

namespace {

template <typename Work>
double Time(int rounds, Work work) {
    double start = Now();
    for (int i = 0; i < rounds; ++i) work(i);
    return Now() - start;
}

volatile size_t sink = 0;

// Keeps the measured work from being optimised away.
void Use(size_t value) { sink = sink + value; }

int StackPrint(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}

}  // namespace

int main() {
    constexpr int kRounds = 200000;
    const char* line = "[%s] unit %d moved from sector %d to sector %d, %.2f%% strength";

    double format = Time(kRounds, [&](int i) {
        Use(StrUtils::Format(line, "Game", i, i % 97, i % 89, 75.5).size());
    });
    double floor = Time(kRounds, [&](int i) {
        char buffer[512];
        Use(StackPrint(buffer, sizeof(buffer), line, "Game", i, i % 97, i % 89, 75.5));
    });
    std::printf("Format / _vsnprintf into a stack buffer: %.2f (target at most 1.3)\n",
                format / floor);

    std::string narrow(100, 'n');
    std::wstring wide(100, L'w');
    double ours = Time(kRounds, [&](int) {
        Use(StrUtils::ANSIToWide(narrow).size() + StrUtils::WideToANSI(wide).size());
    });
    std::vector<wchar_t> wideBuffer(128);
    std::vector<char> narrowBuffer(128);
    double bare = Time(kRounds, [&](int) {
        int n = ::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow.data(), 100, nullptr, 0);
        Use(::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow.data(), 100, wideBuffer.data(), n));
        n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), 100, nullptr, 0, nullptr, nullptr);
        Use(::WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), 100, narrowBuffer.data(), n,
                                  nullptr, nullptr));
    });
    std::printf("ANSIToWide + WideToANSI / bare converter pairs: %.2f (target at most 1.2)\n",
                ours / bare);

    const char* names[] = {"map_01.sav",  "readme.txt", "units.dat",   "campaign_07_final.sav",
                           "texture.dds", "a.b.c.d",    "noextension", "save_backup.sav.old"};
    const char* masks[] = {"*.sav", "map_??.sav", "*a*b*", "*.*", "save*", "*_final.*"};
    double match = Time(kRounds / 10, [&](int) {
        for (const char* name : names)
            for (const char* mask : masks) Use(StrUtils::WildcardMatch(name, mask));
    });
    double shell = Time(kRounds / 10, [&](int) {
        for (const char* name : names)
            for (const char* mask : masks) Use(::PathMatchSpecA(name, mask));
    });
    std::printf("WildcardMatch / PathMatchSpecA: %.2f (target at most 0.5)\n", match / shell);

    std::string block(16 << 20, 'c');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    double checksum = Time(4, [&](int) { Use(StrUtils::Checksum32(block)); });
    std::printf("Checksum32: %.0f MiB/s\n", 4 * 16 / checksum);
    return 0;
}
