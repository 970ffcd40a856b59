// The crash report's path text and the order in which its folder is trimmed, plain text: built
// and run under Wine and natively with the sanitizers.
#include "logmanager/internal/CrashPaths.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PortableTestSupport.h"

namespace {

using LogManager::internal::CrashFileAge;
using LogManager::internal::NewestCrashDumps;
using TestSupport::Narrow;

TEST(CrashPaths, ToLongPathPrefixesFullPathsOnly) {
    struct {
        std::wstring path;
        std::wstring longPath;
    } cases[] = {
        // path                             long path
        {L"C:\\Games\\Kelvarn 2\\profile", L"\\\\?\\C:\\Games\\Kelvarn 2\\profile"},
        {L"d:\\a", L"\\\\?\\d:\\a"},
        {L"\\\\server\\share\\game", L"\\\\?\\UNC\\server\\share\\game"},
        {L"C:/Games/Kelvarn 2/profile",
         L"\\\\?\\C:\\Games\\Kelvarn 2\\profile"},  // slashes count too
        {L"C:\\Games/profile\\logs", L"\\\\?\\C:\\Games\\profile\\logs"},
        {L"//server/share/game", L"\\\\?\\UNC\\server\\share\\game"},
        {L"\\\\server/share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\?\\C:\\Games", L"\\\\?\\C:\\Games"},  // prefixed already
        {L"\\\\?\\UNC\\server\\s", L"\\\\?\\UNC\\server\\s"},
        {L"\\\\.\\pipe\\crash", L"\\\\.\\pipe\\crash"},  // a device's name
        {L"profile\\crashes", L"profile\\crashes"},      // not full: left to the caller's folder
        {L"profile/crashes", L"profile/crashes"},
        {L"C:profile", L"C:profile"},  // relative to the drive's own folder
        {L"C:", L"C:"},
        {L"\\profile", L"\\profile"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        wchar_t out[64];
        EXPECT_TRUE(LogManager::internal::ToLongPath(c.path.c_str(), out, 64)) << Narrow(c.path);
        EXPECT_EQ(std::wstring(out), c.longPath) << Narrow(c.path);
    }
}

TEST(CrashPaths, ToLongPathSaysWhenThePathDoesNotFitAndKeepsWhatDoes) {
    struct {
        std::wstring path;
        size_t size;
        bool fits;
        std::wstring out;
    } cases[] = {
        // path                    size  fits   out
        {L"C:\\a", 10, true, L"\\\\?\\C:\\a"},
        {L"C:\\a", 9, true, L"\\\\?\\C:\\a"},  // eight characters and the terminator
        {L"C:\\a", 8, false, L"\\\\?\\C:\\"},
        {L"C:\\a", 3, false, L"\\\\"},  // the prefix itself cut
        {L"C:\\a", 1, false, L""},
        {L"\\\\s\\x", 10, false, L"\\\\?\\UNC\\s"},
        {L"profile", 8, true, L"profile"},
        {L"profile", 7, false, L"profil"},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> out(c.size + 1, L'#');  // one past the end, which stays untouched
        EXPECT_EQ(LogManager::internal::ToLongPath(c.path.c_str(), out.data(), c.size), c.fits)
            << Narrow(c.path) << " in " << c.size;
        EXPECT_EQ(std::wstring(out.data()), c.out) << Narrow(c.path) << " in " << c.size;
        EXPECT_EQ(out[c.size], L'#') << Narrow(c.path) << " in " << c.size;
    }
    wchar_t untouched = L'#';
    EXPECT_FALSE(LogManager::internal::ToLongPath(L"C:\\a", &untouched, 0));
    EXPECT_EQ(untouched, L'#');
}

TEST(CrashPaths, CrashDisplayPathDropsTheLongPrefixOfADrivesPath) {
    struct {
        std::wstring path;
        std::wstring shown;
    } cases[] = {
        // path                                   shown
        {L"\\\\?\\C:\\Games\\crashes\\K-1.dmp", L"C:\\Games\\crashes\\K-1.dmp"},
        {L"\\\\?\\z:\\tmp", L"z:\\tmp"},
        {L"C:\\Games\\K-1.dmp", L"C:\\Games\\K-1.dmp"},
        {L"\\\\?\\UNC\\server\\share\\K-1.dmp", L"\\\\?\\UNC\\server\\share\\K-1.dmp"},
        {L"\\\\?\\", L"\\\\?\\"},
        {L"\\\\?\\C", L"\\\\?\\C"},
        {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(LogManager::internal::CrashDisplayPath(c.path.c_str())), c.shown)
            << Narrow(c.path);
}

struct Dump {
    unsigned long long written;
    const wchar_t* name;
};

// The dumps that stay once the folder is trimmed, in the order they were found.
std::vector<std::wstring> Kept(const std::vector<Dump>& found, int keep) {
    NewestCrashDumps newest(keep);
    for (const Dump& dump : found) newest.Add({dump.written, dump.name});
    const CrashFileAge oldest = newest.OldestKept();
    std::vector<std::wstring> kept;
    for (const Dump& dump : found)
        if (!oldest.name || !LogManager::internal::IsOlder({dump.written, dump.name}, oldest))
            kept.push_back(dump.name);
    return kept;
}

TEST(CrashPaths, TrimmingKeepsTheNewestDumpsByTimeThenByName) {
    struct {
        const char* what;
        std::vector<Dump> found;  // in the order the folder lists them
        int keep;
        std::vector<std::wstring> kept;
    } cases[] = {
        {"fewer than kept", {{5, L"K-b.dmp"}, {3, L"K-a.dmp"}}, 3, {L"K-b.dmp", L"K-a.dmp"}},
        {"as many as kept", {{5, L"K-b.dmp"}, {3, L"K-a.dmp"}}, 2, {L"K-b.dmp", L"K-a.dmp"}},
        {"names sorting against their age",
         {{40, L"K-1.dmp"}, {30, L"K-2.dmp"}, {20, L"K-3.dmp"}, {10, L"K-4.dmp"}},
         2,
         {L"K-1.dmp", L"K-2.dmp"}},
        {"found oldest first",
         {{10, L"K-4.dmp"}, {20, L"K-3.dmp"}, {30, L"K-2.dmp"}, {40, L"K-1.dmp"}},
         2,
         {L"K-2.dmp", L"K-1.dmp"}},
        {"found in no order",
         {{20, L"K-c.dmp"}, {40, L"K-a.dmp"}, {10, L"K-d.dmp"}, {30, L"K-b.dmp"}},
         3,
         {L"K-c.dmp", L"K-a.dmp", L"K-b.dmp"}},
        {"one second's reports, by name",
         {{7, L"K-100-2.dmp"}, {7, L"K-100.dmp"}, {7, L"K-100-3.dmp"}},
         2,
         {L"K-100.dmp", L"K-100-3.dmp"}},
        {"a tie at the line kept by name",
         {{9, L"K-z.dmp"}, {5, L"K-b.dmp"}, {5, L"K-a.dmp"}, {1, L"K-y.dmp"}},
         2,
         {L"K-z.dmp", L"K-b.dmp"}},
        {"times past 32 bits",
         {{0x100000000ull, L"K-a.dmp"}, {0xFFFFFFFFull, L"K-b.dmp"}},
         1,
         {L"K-a.dmp"}},
        {"none kept taken as one", {{1, L"K-a.dmp"}, {2, L"K-b.dmp"}}, 0, {L"K-b.dmp"}},
        {"a negative count taken as one", {{1, L"K-a.dmp"}, {2, L"K-b.dmp"}}, -5, {L"K-b.dmp"}},
        {"an empty folder", {}, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Kept(c.found, c.keep), c.kept) << c.what;
}

TEST(CrashPaths, TrimmingKeepsAtMostAHundredDumps) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 130; ++i) names.push_back(L"K-" + std::to_wstring(i) + L".dmp");
    std::vector<Dump> found;
    for (int i = 0; i < 130; ++i)
        found.push_back(
            {static_cast<unsigned long long>(i), names[static_cast<size_t>(i)].c_str()});
    std::vector<std::wstring> newest(names.begin() + 30, names.end());
    EXPECT_EQ(Kept(found, 1000), newest);
    EXPECT_EQ(Kept(found, LogManager::internal::kCrashKeepMost), newest);
    std::reverse(found.begin(), found.end());
    std::reverse(newest.begin(), newest.end());
    EXPECT_EQ(Kept(found, 1000), newest);
}

TEST(CrashPaths, ATextGoesWithItsDumpOrByItsOwnTime) {
    const CrashFileAge oldestKept = {100, L"K-m.dmp"};
    const CrashFileAge older = {99, L"K-z.dmp"}, same = {100, L"K-m.dmp"},
                       tieOlder = {100, L"K-a.dmp"}, newer = {101, L"K-a.dmp"};
    struct {
        const char* what;
        CrashFileAge text;
        const CrashFileAge* dump;
        bool trimmed;
    } cases[] = {
        // the text's own time is not what counts where its dump is there
        {"its dump older", {200, L"K-z.txt"}, &older, true},
        {"its dump the oldest kept", {50, L"K-m.txt"}, &same, false},
        {"its dump of the same time, older by name", {200, L"K-a.txt"}, &tieOlder, true},
        {"its dump newer", {50, L"K-a.txt"}, &newer, false},
        // without its dump: by its time alone, whatever its name
        {"no dump, older", {99, L"K-z.txt"}, nullptr, true},
        {"no dump, as old", {100, L"K-a.txt"}, nullptr, false},
        {"no dump, newer", {101, L"K-a.txt"}, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogManager::internal::IsTextTrimmed(c.text, c.dump, oldestKept), c.trimmed)
            << c.what;
}

}  // namespace
