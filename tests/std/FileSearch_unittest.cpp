// Searching real folder trees.
#include "Std/FileSearch.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using TestSupport::Narrow;

namespace {

using Names = std::vector<std::string>;

// Gathers the paths of a narrow walk in the order the walk reports them. Most tests sort the
// result, but the walk order test compares it as it stands, so OnFile must only append.
class Collector : public FileUtils::IFileVisitor {
public:
    void OnFile(const std::string& path) override { paths.push_back(path); }
    Names paths;
};

// The wide counterpart of Collector. Each path goes through Narrow before it is stored, so one
// list of expected narrow strings can check both widths.
class WideCollector : public FileUtils::IFileVisitorW {
public:
    void OnFile(const std::wstring& path) override { paths.push_back(Narrow(path)); }
    Names paths;
};

// Takes its argument by value, so the caller's list keeps its own order. The order is by byte,
// which puts "README" before "a.txt" because capitals come before small letters; the expected
// lists that are not sorted themselves must be written that way.
Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Data\a.txt, Data\b.TXT, Data\README, Data\sub\c.txt, Data\sub\deeper\name.txt,
// Data\sub\deeper\x.dat, Data\other\.
class FileSearch : public testing::Test {
protected:
    void SetUp() override {
        for (const wchar_t* folder : {L"Data\\sub\\deeper", L"Data\\other"})
            fs::create_directories(dir_ / folder);
        for (const wchar_t* file :
             {L"Data\\a.txt", L"Data\\b.TXT", L"Data\\README", L"Data\\sub\\c.txt",
              L"Data\\sub\\deeper\\name.txt", L"Data\\sub\\deeper\\x.dat"})
            std::ofstream(fs::path(dir_ / file)) << "x";
        data_ = Narrow(dir_ / L"Data");
    }
    // Lists into a fresh vector and returns it sorted. The flag handed back through failed is
    // ListFiles' own result, where true means failure; EnumerateFiles reports the other way round,
    // with true for success.
    Names Files(const std::string& folder, const char* filter, bool recurse,
                bool* failed = nullptr) {
        Names list;
        bool result = FileUtils::ListFiles(folder, filter, list, recurse);
        if (failed) *failed = result;
        return Sorted(list);
    }

    TestSupport::TempDir dir_;
    // The Data folder as narrow text without a final separator, so tests add "\\" themselves
    // before a relative name.
    std::string data_;
};

TEST_F(FileSearch, ListingsClearTheListBeforeTheyFillIt) {
    struct {
        std::string folder;
        bool folders;
        Names listed;
    } cases[] = {
        {data_, false, {"README", "a.txt", "b.TXT"}},
        {data_, true, {"other", "sub"}},
        {data_ + "\\missing", false, {}},  // a failed listing clears it too
        {data_ + "\\missing", true, {}},
    };
    for (const auto& c : cases) {
        // Starts with an entry that no folder contains, so a listing that appended, or that
        // returned early on the missing folder without clearing, would show it.
        Names list = {"left over"};
        if (c.folders) {
            FileUtils::ListFolders(c.folder, "*", list, false);
        } else {
            FileUtils::ListFiles(c.folder, "*", list, false);
        }
        EXPECT_EQ(Sorted(list), c.listed) << c.folder << (c.folders ? " (folders)" : " (files)");
    }
}

// With recursion the filter is tried on the last part of each path, not on the whole relative
// path: "?.dat" finds "sub\\deeper\\x.dat" although only "x.dat" fits the pattern. The empty
// filter matches nothing and still counts as success.
TEST_F(FileSearch, ListFilesFiltersNamesCaseSensitivelyAndReportsSuccessAsFalse) {
    struct {
        const char* filter;
        bool recurse;
        Names files;
    } cases[] = {
        {"*.txt", false, {"a.txt"}},
        {"*.TXT", false, {"b.TXT"}},
        {"*.*", false, {"a.txt", "b.TXT"}},  // a name without a dot does not match *.*
        {"*", false, {"README", "a.txt", "b.TXT"}},
        {"", false, {}},
        {"*.txt", true, {"a.txt", "sub\\c.txt", "sub\\deeper\\name.txt"}},
        {"?.dat", true, {"sub\\deeper\\x.dat"}},
    };
    for (const auto& c : cases) {
        bool failed = true;
        EXPECT_EQ(Files(data_, c.filter, c.recurse, &failed), c.files) << c.filter;
        EXPECT_FALSE(failed) << c.filter;
    }
    // Separators of any kind and a missing final one give the same listing.
    std::string slashed = data_;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Here the start folder has forward slashes throughout and two at its end, yet the names must
    // come back relative and without a leading separator.
    EXPECT_EQ(Files(slashed + "//", "*.txt", false), Names{"a.txt"});
}

TEST_F(FileSearch, ListFoldersListsEachFolderBeforeTheFoldersInsideIt) {
    Names list = {"left over"};
    EXPECT_FALSE(FileUtils::ListFolders(data_, "*", list, true));
    ASSERT_EQ(Sorted(list), (Names{"other", "sub", "sub\\deeper"}));
    // Gives the position of a name in the unsorted list, or the list's size if the name is absent.
    // The assertion above has to come first, since it proves that both names are there before
    // their positions are compared.
    auto at = [&](const char* name) {
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    EXPECT_LT(at("sub"), at("sub\\deeper"));
    // The filter does not limit the recursion.
    EXPECT_FALSE(FileUtils::ListFolders(data_, "deep*", list, true));
    // The folder "sub" does not match "deep*" and is left out of the list, yet it must still be
    // entered for "sub\\deeper" to be found.
    EXPECT_EQ(list, Names{"sub\\deeper"});
    EXPECT_FALSE(FileUtils::ListFolders(data_, "*", list, false));
    EXPECT_EQ(Sorted(list), (Names{"other", "sub"}));
}

TEST_F(FileSearch, AMissingStartFolderEmptiesTheListAndReportsTrue) {
    Names list = {"left over"};
    EXPECT_TRUE(FileUtils::ListFiles(data_ + "\\missing", "*", list, true));
    EXPECT_TRUE(list.empty());
    list = {"left over"};
    // The start is an existing file here, which has to count as a failure just as a missing folder
    // does.
    EXPECT_TRUE(FileUtils::ListFolders(data_ + "\\a.txt", "*", list, true));
    EXPECT_TRUE(list.empty());
}

// Depth counts the levels below the start folder: 0 visits only its own files, 1 adds those in
// sub, and 2 would be needed for sub\deeper. A negative depth acts like 0, and one beyond the
// tree, such as 5, does no harm.
TEST_F(FileSearch, EnumerateFilesVisitsFilesDownToItsDepth) {
    struct {
        int depth;
        Names relative;
    } cases[] = {
        {0, {"README", "a.txt", "b.TXT"}},
        {-1, {"README", "a.txt", "b.TXT"}},
        {1, {"README", "a.txt", "b.TXT", "sub\\c.txt"}},
        {5,
         {"README", "a.txt", "b.TXT", "sub\\c.txt", "sub\\deeper\\name.txt", "sub\\deeper\\x.dat"}},
    };
    for (const auto& c : cases) {
        Names expected;
        // Visited paths are the start folder, one backslash and the relative name. The shared
        // prefix keeps the order of the names, so expected needs no sorting of its own.
        for (const std::string& name : c.relative) expected.push_back(data_ + "\\" + name);
        Collector narrow;
        EXPECT_TRUE(FileUtils::EnumerateFiles(data_, &narrow, c.depth));
        EXPECT_EQ(Sorted(narrow.paths), expected) << c.depth;
        WideCollector wide;
        // The final backslash is deliberate: the reported paths must not contain a doubled
        // separator.
        EXPECT_TRUE(FileUtils::EnumerateFiles(dir_ / L"Data\\", &wide, c.depth));
        EXPECT_EQ(Sorted(wide.paths), expected) << c.depth;
    }
    Collector none;
    EXPECT_FALSE(FileUtils::EnumerateFiles(data_ + "\\missing", &none, 3));
    EXPECT_TRUE(none.paths.empty());
}

TEST_F(FileSearch, AnEmptyOrBackSlashStartFolderSearchesTheCurrentDirectory) {
    Names listed, backSlashed;
    bool emptyFailed = false, backSlashFailed = false, visitedAll = false;
    Collector visited;
    WideCollector wideVisited;
    {
        // The change of directory lasts only for this block, so the results are kept in variables
        // and checked after it. The folder sub holds a single file, c.txt, which is why the lists
        // can be compared without sorting.
        TestSupport::ScopedCurrentDirectory inSub(dir_ / L"Data\\sub");
        emptyFailed = FileUtils::ListFiles("", "*", listed, false);
        backSlashFailed = FileUtils::ListFiles("\\", "*", backSlashed, false);
        visitedAll = FileUtils::EnumerateFiles(std::string("\\"), &visited, 0);
        FileUtils::EnumerateFiles(std::wstring(), &wideVisited, 0);
    }

    EXPECT_FALSE(emptyFailed);
    EXPECT_FALSE(backSlashFailed);
    EXPECT_EQ(listed, Names{"c.txt"});
    EXPECT_EQ(backSlashed, Names{"c.txt"});
    EXPECT_TRUE(visitedAll);
    EXPECT_EQ(visited.paths, Names{"c.txt"}) << "bare names for the current directory";
    EXPECT_EQ(wideVisited.paths, Names{"c.txt"});
}

// Data\sub\d...\e...: an existing folder of exactly 255 UTF-16 units, so that its search pattern
// (with "\*.*") is the longest that MAX_PATH allows; its subfolder's pattern passes the limit.
std::wstring MakeEdgeFolder(std::wstring path) {
    while (path.size() < 153) path += L"\\" + std::wstring(100, L'd');
    // Adds one backslash and enough letters to end at 255 units. A start of 60 becomes 161 after
    // one round of the loop, and then 1 + 93 more make 255. The loop leaves between 153 and 253
    // units for a start below 153, so the last name has 1 to 101 letters; a start longer than 253
    // would make the subtraction wrap.
    path += L"\\" + std::wstring(254 - path.size(), L'e');
    // Creates each parent in turn, because CreateDirectoryW makes only the last folder of a path.
    // Searching from index 3 passes the backslash of a root such as C:\. Calls for folders that
    // already exist fail, and that is ignored.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

// The edge folder's pattern takes 255 + 4 = 259 units, which with the NUL is exactly the 260 of
// MAX_PATH. The subfolder p makes the path 257 units and its pattern 261, too long even before the
// NUL.
TEST_F(FileSearch, FoldersPastThePathLimitAreUnreadableInBothWidths) {
    std::wstring edge = MakeEdgeFolder(dir_ / L"Data\\sub");
    ASSERT_EQ(edge.size(), 255u);
    std::wstring past = edge + L"\\p";
    ASSERT_TRUE(::CreateDirectoryW(past.c_str(), nullptr));
    std::ofstream(fs::path(edge + L"\\e.txt")) << "x";
    std::ofstream(fs::path(past + L"\\p.txt")) << "x";
    // Proves that p.txt really exists, so its absence from the results below comes from the limit
    // and not from a file that was never made.
    ASSERT_TRUE(fs::exists(fs::path(past + L"\\p.txt")));
    // Cuts off the Data folder and its separator. The narrow length serves as an index into the
    // wide path, which holds while that part has one byte for each unit.
    std::string edgeRelative = Narrow(edge.substr(data_.size() + 1)) + "\\e.txt";

    // A walk from above reaches the edge folder and skips the one past it, with success kept.
    bool failed = true;
    Names listed = Files(data_, "*.txt", true, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(listed, Sorted({"a.txt", "sub\\c.txt", "sub\\deeper\\name.txt", edgeRelative}));
    Collector narrow;
    // Depth 10 is more than the tree has, so only the path limit can keep p.txt out.
    EXPECT_TRUE(FileUtils::EnumerateFiles(data_, &narrow, 10));
    WideCollector wide;
    EXPECT_TRUE(FileUtils::EnumerateFiles(dir_ / L"Data", &wide, 10));
    EXPECT_EQ(Sorted(narrow.paths), Sorted(wide.paths));
    EXPECT_EQ(std::count(wide.paths.begin(), wide.paths.end(), data_ + "\\" + edgeRelative), 1);
    // The six files of the fixture and e.txt.
    EXPECT_EQ(wide.paths.size(), 7u) << "p.txt lies past the limit";

    // Started there, both widths fail as for an unreadable folder; the edge folder still lists.
    listed = {"left over"};
    EXPECT_TRUE(FileUtils::ListFiles(Narrow(past), "*", listed, true));
    EXPECT_TRUE(listed.empty());
    Collector narrowPast;
    EXPECT_FALSE(FileUtils::EnumerateFiles(Narrow(past), &narrowPast, 2));
    WideCollector widePast;
    EXPECT_FALSE(FileUtils::EnumerateFiles(past, &widePast, 2));
    EXPECT_TRUE(widePast.paths.empty());
    // Recursion is on, so this also shows that an unreadable subfolder is skipped without failing
    // the listing; only an unreadable start folder does that.
    EXPECT_FALSE(FileUtils::ListFiles(Narrow(edge), "*", listed, true));
    EXPECT_EQ(listed, Names{"e.txt"});
}

// Names from outside code page 1252 beside the look-alikes that its best-fit table turns them
// into: "Ā" and "Ł" have one, "ĉ€" half of one, "Ω" is "O", and "日本" has none (it becomes "??").
const wchar_t* const kLookAlikeFiles[] = {
    L"\u0100dir\\only_in_macron.txt",
    L"Adir\\only_in_plain.txt",
    L"\u0100b.txt",
    L"Ab.txt",
    L"\u03A9mega\\w.txt",
    L"\u0109\u20AC.txt",
    L"\u0141.txt",
    L"\u65E5\u672C\\\u5730\u56F3.txt",
    L"\u00C4rger.txt",
    L"na\u00EFve caf\u00E9.txt",
};

// The tree above, each file holding its own relative name in UTF-8, so that whatever a narrow path
// opens tells which file it is.
class LookAlikeTree : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so under another code page
        // the tests stop here instead of failing on names that convert differently.
        ASSERT_EQ(::GetACP(), 1252u)
            << "the test runs with LC_ALL=C.UTF-8, which Wine maps to 1252";
        for (const wchar_t* name : kLookAlikeFiles) {
            fs::path path = fs::path(dir_ / L"Tree") / name;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << Narrow(name);
            all_.push_back(Narrow(name));
        }
        tree_ = Narrow(dir_ / L"Tree");
    }
    // The relative names held by the files that the narrow paths open ("" where none opens).
    static Names Opened(const std::string& folder, const Names& relative) {
        // Opens each path with CreateFileA, so the name takes the same code page conversion that a
        // narrow caller's would. A path that opens nothing leaves read at 0 and adds "", which
        // makes the comparison with the expected names fail instead of passing unnoticed.
        Names opened;
        for (const std::string& name : relative) {
            Scoped::FileHandle file(::CreateFileA((folder + name).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                  nullptr));
            char text[256] = {};
            DWORD read = 0;
            if (file) ::ReadFile(file.Get(), text, sizeof(text) - 1, &read, nullptr);
            opened.emplace_back(text, read);
        }
        return Sorted(opened);
    }

    TestSupport::TempDir dir_;
    std::string tree_;
    Names all_;
};

TEST_F(LookAlikeTree, NarrowListingsNameEachFileThatIsThereOnce) {
    Names list;
    EXPECT_FALSE(FileUtils::ListFiles(tree_, "*", list, true));
    EXPECT_EQ(Opened(tree_ + "\\", list), Sorted(all_)) << testing::PrintToString(list);
    for (const char* exact :
         {"Ab.txt", "Adir\\only_in_plain.txt", "\xC4rger.txt", "na\xEFve caf\xE9.txt"}) {
        EXPECT_EQ(std::count(list.begin(), list.end(), exact), 1) << exact;
    }
    for (const std::string& name : list) {
        // A question mark or asterisk would mean that a name was converted with loss; no file can
        // be opened by such a name.
        EXPECT_EQ(name.find_first_of("?*"), std::string::npos) << name;
    }

    Collector visited;
    EXPECT_TRUE(FileUtils::EnumerateFiles(tree_, &visited, 5));
    // Visited paths are already complete, so the folder put before them is empty.
    EXPECT_EQ(Opened("", visited.paths), Sorted(all_));

    Names folders;
    EXPECT_FALSE(FileUtils::ListFolders(tree_, "*", folders, true));
    Names holding;
    for (const std::string& name : list) {
        size_t at = name.find('\\');
        // Each folder of this tree holds exactly one file, so the first parts of the nested names
        // give every folder once. That checks the folder listing without knowing which narrow
        // names the platform supplies, and shows that both listings use the same ones.
        if (at != std::string::npos) holding.push_back(name.substr(0, at));
    }
    EXPECT_EQ(Sorted(folders), Sorted(holding));
    for (const std::string& folder : folders) {
        EXPECT_TRUE(FileUtils::IsDirectory(tree_ + "\\" + folder)) << folder;
    }

    WideCollector wide;
    EXPECT_TRUE(FileUtils::EnumerateFiles(dir_ / L"Tree", &wide, 5));
    Names expected;
    for (const std::string& name : all_) expected.push_back(tree_ + "\\" + name);
    EXPECT_EQ(Sorted(wide.paths), Sorted(expected));
}

// The expected names are in UTF-8, as the files hold them, while the filters are in the code page:
// "\xC4*" is what finds "Ärger.txt". "A*" does not bring in the file inside Adir, because the
// filter sees only the file's own name.
TEST_F(LookAlikeTree, AFilterMatchesAnEntrysOwnName) {
    struct {
        const char* filter;
        Names files;
    } cases[] = {
        {"*.txt", all_},
        {"only_*", {"Adir\\only_in_plain.txt", "\u0100dir\\only_in_macron.txt"}},
        {"A*", {"Ab.txt"}},  // not "Āb.txt", whose look-alike would match
        {"\xC4*", {"\u00C4rger.txt"}},
    };
    for (const auto& c : cases) {
        Names list;
        EXPECT_FALSE(FileUtils::ListFiles(tree_, c.filter, list, true)) << c.filter;
        EXPECT_EQ(Opened(tree_ + "\\", list), Sorted(c.files)) << c.filter;
    }
}

// A volume that keeps no short names, as NTFS volumes often do; Wine makes one up for every name.
class WithoutShortNames {
public:
    // Installs both hooks first and then stores the functions they replaced. Until the body has
    // run, first and next are null, so no search may take place during construction.
    WithoutShortNames()
        : first_("FindFirstFileW", reinterpret_cast<void*>(&First)),
          next_("FindNextFileW", reinterpret_cast<void*>(&Next)) {
        first = reinterpret_cast<decltype(&::FindFirstFileW)>(first_.Original());
        next = reinterpret_cast<decltype(&::FindNextFileW)>(next_.Original());
    }

private:
    static HANDLE WINAPI First(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
        HANDLE search = first(pattern, data);
        // Only a successful call has filled the entry, so the short name is cleared only then;
        // Next follows the same rule.
        if (search != INVALID_HANDLE_VALUE) data->cAlternateFileName[0] = L'\0';
        return search;
    }
    static BOOL WINAPI Next(HANDLE search, WIN32_FIND_DATAW* data) {
        BOOL found = next(search, data);
        if (found) data->cAlternateFileName[0] = L'\0';
        return found;
    }
    // Static because the replacements are plain functions with no object to reach. All instances
    // would share these pointers, so only one should exist at a time.
    static inline decltype(&::FindFirstFileW) first = nullptr;
    static inline decltype(&::FindNextFileW) next = nullptr;
    TestSupport::ScopedImportHook first_;
    TestSupport::ScopedImportHook next_;
};

// Four of the ten names fit code page 1252 all the way. The other six have a character outside it
// in the file or its folder, and with no short name to fall back on the narrow calls leave them
// out and still report success. A folder left out takes its files with it.
TEST_F(LookAlikeTree, WithoutShortNamesTheEntriesTheCodePageCannotHoldArePassedOver) {
    WithoutShortNames volume;
    const Names exact = {"Ab.txt", "Adir\\only_in_plain.txt", "\xC4rger.txt",
                         "na\xEFve caf\xE9.txt"};
    Names list;
    EXPECT_FALSE(FileUtils::ListFiles(tree_, "*", list, true)) << "a skipped entry is no failure";
    EXPECT_EQ(Sorted(list), Sorted(exact));
    Collector visited;
    EXPECT_TRUE(FileUtils::EnumerateFiles(tree_, &visited, 5));
    Names expected;
    for (const std::string& name : exact) expected.push_back(tree_ + "\\" + name);
    EXPECT_EQ(Sorted(visited.paths), Sorted(expected));
    EXPECT_FALSE(FileUtils::ListFolders(tree_, "*", list, true));
    EXPECT_EQ(list, Names{"Adir"});
    WideCollector wide;
    EXPECT_TRUE(FileUtils::EnumerateFiles(dir_ / L"Tree", &wide, 5));
    // The wide walk needs neither the code page nor short names, so it still finds all ten files.
    EXPECT_EQ(wide.paths.size(), all_.size());
}

// The names of a folder's entries in the order the platform's search returns them.
std::vector<std::wstring> PlatformOrder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    Scoped::FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    // A folder that cannot be searched gives an empty list, the same as a folder without entries.
    if (!search) return names;
    // FindFirstFileW has already delivered the first entry, so it must be handled before
    // FindNextFileW overwrites data.
    do {
        // Without this check the recursion in FilesInPlatformOrder would enter "." and "..", and
        // never get to the bottom of the tree.
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
            names.push_back(data.cFileName);
    } while (::FindNextFileW(search.Get(), &data));
    return names;
}

// The files under folder, each subfolder's files where the subfolder stands among its siblings.
void FilesInPlatformOrder(const std::wstring& folder, const std::wstring& prefix, Names& out) {
    // The prefix is empty or ends with a backslash, so it can be put straight before a name.
    // Recursing in the middle of the loop is what places a subfolder's files between those of its
    // siblings.
    for (const std::wstring& name : PlatformOrder(folder)) {
        if (fs::is_directory(fs::path(folder + L"\\" + name))) {
            FilesInPlatformOrder(folder + L"\\" + name, prefix + name + L"\\", out);
        } else {
            out.push_back(Narrow(prefix + name));
        }
    }
}

TEST_F(FileSearch, AWalkEntersEachSubfolderWhenItMeetsIt) {
    // The order shows only when some file comes after a subfolder: add files until one does (Wine
    // and NTFS list names in order, FAT in the order of creation).
    std::wstring data = dir_ / L"Data";
    for (int more = 0;; ++more) {
        std::vector<std::wstring> order = PlatformOrder(data);
        auto sub = std::find(order.begin(), order.end(), L"sub");
        // The range begins at sub itself, which is a folder and so does not count. If sub were not
        // found, the range would be empty and the result false.
        bool fileAfter = std::any_of(sub, order.end(), [&](const std::wstring& name) {
            return !fs::is_directory(fs::path(data + L"\\" + name));
        });
        if (fileAfter) break;
        // Bounds the loop at 50 added files. Where names come in alphabetical order one is enough:
        // zz0.txt stands after sub, and the second round ends the loop.
        ASSERT_LT(more, 50) << "the platform lists every file before the folder sub";
        std::ofstream(fs::path(data + L"\\zz" + std::to_wstring(more) + L".txt")) << "x";
    }
    Names order;
    FilesInPlatformOrder(data, L"", order);

    Names listed;
    EXPECT_FALSE(FileUtils::ListFiles(data_, "*", listed, true));
    // Compared without sorting, since the order is what this test is about. A walk that listed all
    // files of a folder before entering its subfolders would give the same names and fail here.
    EXPECT_EQ(listed, order);
    Names expected;
    for (const std::string& name : order) expected.push_back(data_ + "\\" + name);
    Collector narrow;
    EXPECT_TRUE(FileUtils::EnumerateFiles(data_, &narrow, 5));
    EXPECT_EQ(narrow.paths, expected);
    WideCollector wide;
    EXPECT_TRUE(FileUtils::EnumerateFiles(data, &wide, 5));
    EXPECT_EQ(wide.paths, expected);
}

TEST_F(FileSearch, HiddenAndSystemEntriesAreListedLikeAnyOther) {
    std::wstring data = dir_ / L"Data";
    fs::create_directory(fs::path(data + L"\\secret"));
    for (const wchar_t* name : {L"\\hidden.txt", L"\\system.txt", L"\\secret\\s.txt"})
        std::ofstream(fs::path(data + name)) << "x";
    std::ofstream(fs::path(data + L"\\.dotted")) << "x";  // hidden by its Unix name
    ASSERT_TRUE(::SetFileAttributesW((data + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW((data + L"\\system.txt").c_str(),
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW((data + L"\\secret").c_str(),
                                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    // Checks that the platform does treat the dotted name as hidden; otherwise the file would be
    // an ordinary one and prove nothing.
    ASSERT_TRUE(::GetFileAttributesW((data + L"\\.dotted").c_str()) & FILE_ATTRIBUTE_HIDDEN);

    // Written in the byte order that Sorted produces, with the dot before capitals and capitals
    // before small letters. The file in secret shows that a hidden folder is entered as well as
    // listed.
    const Names files = {".dotted",
                         "README",
                         "a.txt",
                         "b.TXT",
                         "hidden.txt",
                         "secret\\s.txt",
                         "sub\\c.txt",
                         "sub\\deeper\\name.txt",
                         "sub\\deeper\\x.dat",
                         "system.txt"};
    EXPECT_EQ(Files(data_, "*", true), files);
    Names expected;
    for (const std::string& name : files) expected.push_back(data_ + "\\" + name);
    Collector narrow;
    FileUtils::EnumerateFiles(data_, &narrow, 5);
    EXPECT_EQ(Sorted(narrow.paths), expected);
    WideCollector wide;
    FileUtils::EnumerateFiles(data, &wide, 5);
    EXPECT_EQ(Sorted(wide.paths), expected);
    Names folders;
    FileUtils::ListFolders(data_, "*", folders, false);
    EXPECT_EQ(Sorted(folders), (Names{"other", "secret", "sub"}));
}

}  // namespace
