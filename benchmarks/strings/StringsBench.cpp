// The string utilities against the platform's own calls, side by side in one run, each pair as the
// median of many paired rounds.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Std/Platform.h"
#include <shlwapi.h>

#include "Bench.h"
#include "Std/StrUtils.h"

namespace {

template <typename Work>
double Time(int rounds, Work work) {
    double start = Now();
    for (int i = 0; i < rounds; ++i) work(i);
    return Now() - start;
}

// The median ratio of many short rounds, each timing both sides back to back (Bench.h).
constexpr int kPairedRounds = 601;
constexpr int kCallsPerRound = 1000;

template <typename Ours, typename Floor>
PairedRatio Ratio(Ours ours, Floor floor, int callsPerRound = kCallsPerRound) {
    int call = 0;
    return MeasurePaired(
        kPairedRounds,
        [&] {
            for (int i = 0; i < callsPerRound; ++i) ours(call++);
        },
        [&] {
            for (int i = 0; i < callsPerRound; ++i) floor(call++);
        });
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

// Format hands back a string of exactly its text, as any string kept in game state should be. The
// fair floor makes the same string the idiomatic way: print into a stack buffer sized for a typical
// line, and make the string from it (or print again into a string of the measured length).
template <typename Print, typename Measure>
std::string PrintToString(Print print, Measure measure) {
    char line[256];
    int length = print(line, sizeof(line));
    if (length >= 0 && static_cast<size_t>(length) < sizeof(line))
        return std::string(line, static_cast<size_t>(length));
    length = measure();
    if (length < 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    print(text.data(), text.size() + 1);
    return text;
}

// Printing straight into a string of 255 characters keeps a block of four times the line's size
// with every string; the platform's heap hands out that one block faster than a small one.
template <typename Print>
std::string PrintIntoLargeString(Print print) {
    std::string text(255, '\0');
    int length = print(text.data(), text.size() + 1);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) > text.size()) {
        text.resize(static_cast<size_t>(length));
        print(text.data(), text.size() + 1);
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

// The idiomatic conversions into a new string: sizing call, allocation, conversion.
std::wstring Widen(const std::string& text) {
    int length = static_cast<int>(text.size());
    int count = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, wide.data(), count);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    int length = static_cast<int>(text.size());
    int count =
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(count), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, narrow.data(), count, nullptr,
                          nullptr);
    return narrow;
}

}  // namespace

int main() {
    const char* line = "[%s] unit %d moved from sector %d to sector %d, %.2f%% strength";

    auto format = [&](int i) {
        Use(StrUtils::Format(line, "Game", i, i % 97, i % 89, 75.5).size());
    };
    // Format must print with the runtime's _vsnprintf; std::snprintf is mingw-w64's own printf.
    auto runtimePrint = [&](char* buffer, size_t size, int i) {
        return _snprintf(buffer, size, line, "Game", i, i % 97, i % 89, 75.5);
    };
    auto runtimeFloor = [&](int i) {
        Use(PrintToString([&](char* buffer, size_t size) { return runtimePrint(buffer, size, i); },
                          [&] { return _scprintf(line, "Game", i, i % 97, i % 89, 75.5); })
                .size());
    };
    auto mingwFloor = [&](int i) {
        Use(PrintToString(
                [&](char* buffer, size_t size) {
                    return std::snprintf(buffer, size, line, "Game", i, i % 97, i % 89, 75.5);
                },
                [&] { return std::snprintf(nullptr, 0, line, "Game", i, i % 97, i % 89, 75.5); })
                .size());
    };
    auto largeStringFloor = [&](int i) {
        Use(PrintIntoLargeString([&](char* buffer, size_t size) {
                return runtimePrint(buffer, size, i);
            }).size());
    };
    auto stackFloor = [&](int i) {
        char buffer[512];
        Use(StackPrint(buffer, sizeof(buffer), line, "Game", i, i % 97, i % 89, 75.5));
    };
    PrintRatio("Format / _snprintf into a std::string (fair floor)", Ratio(format, runtimeFloor),
               "target at most 1.05");
    PrintRatio("Format / std::snprintf into a std::string (mingw-w64's printf)",
               Ratio(format, mingwFloor));
    PrintRatio("Format / _snprintf straight into a 255-character std::string",
               Ratio(format, largeStringFloor));
    const size_t lineBlock = StrUtils::Format(line, "Game", 1000, 30, 20, 75.5).size() + 1;
    PrintRatio("the heap alone, a block of the line's size / a block of 256 characters",
               Ratio([&](int) { Use(std::string(lineBlock - 1, 'x').size()); },
                     [&](int) { Use(std::string(255, 'x').size()); }));
    PrintRatio("old floor, Format / _vsnprintf into a stack buffer, no string",
               Ratio(format, stackFloor));

    // Where a text lies against the strings made from it moves a conversion's time by a few per
    // cent, and with one text that lot is drawn once for a whole run. So there are copies at
    // sixteen places, each round (both sides alike) taking the next, and a run spreads over them.
    constexpr int kPlaces = 16;
    std::vector<std::string> narrows;
    std::vector<std::wstring> wides;
    std::vector<std::vector<char>> gaps;
    for (int i = 0; i < kPlaces; ++i) {
        gaps.emplace_back(static_cast<size_t>(16 + 48 * i));
        narrows.emplace_back(100, 'n');
        wides.emplace_back(100, L'w');
    }
    auto place = [](int call) { return call / (2 * kCallsPerRound) % kPlaces; };
    auto toWide = [&](int i) { Use(StrUtils::ANSIToWide(narrows[place(i)]).size()); };
    auto toAnsi = [&](int i) { Use(StrUtils::WideToANSI(wides[place(i)]).size()); };
    auto widen = [&](int i) { Use(Widen(narrows[place(i)]).size()); };
    auto widenToo = [&](int i) { Use(Widen(narrows[place(i)]).size()); };
    PrintRatio("ANSIToWide / sizing, std::wstring, conversion (fair floor)", Ratio(toWide, widen),
               "target at most 1.10");
    PrintRatio("WideToANSI / sizing, std::string, conversion (fair floor)",
               Ratio(toAnsi, [&](int i) { Use(Narrow(wides[place(i)]).size()); }),
               "target at most 1.10");
    const std::string& narrow = narrows[0];
    const std::wstring& wide = wides[0];
    PrintRatio("harness check, the ANSIToWide floor / itself", Ratio(widen, widenToo));
    std::vector<wchar_t> wideBuffer(128);
    std::vector<char> narrowBuffer(128);
    auto bare = [&](int) {
        int n = ::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow.data(), 100, nullptr, 0);
        Use(::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow.data(), 100, wideBuffer.data(), n));
        n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), 100, nullptr, 0, nullptr, nullptr);
        Use(::WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), 100, narrowBuffer.data(), n,
                                  nullptr, nullptr));
    };
    auto both = [&](int i) {
        toWide(i);
        toAnsi(i);
    };
    PrintRatio("old floor, ANSIToWide + WideToANSI / bare converter pairs, no string",
               Ratio(both, bare));

    const char* names[] = {"map_01.sav",  "readme.txt", "units.dat",   "campaign_07_final.sav",
                           "texture.dds", "a.b.c.d",    "noextension", "save_backup.sav.old"};
    const char* masks[] = {"*.sav", "map_??.sav", "*a*b*", "*.*", "save*", "*_final.*"};
    PrintRatio("WildcardMatch / PathMatchSpecA",
               Ratio(
                   [&](int) {
                       for (const char* name : names)
                           for (const char* mask : masks) Use(StrUtils::WildcardMatch(name, mask));
                   },
                   [&](int) {
                       for (const char* name : names)
                           for (const char* mask : masks) Use(::PathMatchSpecA(name, mask));
                   },
                   50),
               "target at most 0.5");

    std::string block(16 << 20, 'c');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    double checksum = Time(4, [&](int) { Use(StrUtils::Checksum32(block)); });
    std::printf("Checksum32: %.0f MiB/s\n", 4 * 16 / checksum);
    return 0;
}
