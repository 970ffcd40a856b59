// Searching real folder trees.
#include "Std/FileSearch.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fs = std::filesystem;
using TestSupport::Narrow;

namespace {

using Names = std::vector<std::string>;

class Collector : public FileUtils::IFileVisitor {
public:
    void OnFile(const std::string& path) override { paths.push_back(path); }
    Names paths;
};

class WideCollector : public FileUtils::IFileVisitorW {
public:
    void OnFile(const std::wstring& path) override { paths.push_back(Narrow(path)); }
    Names paths;
};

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
    Names Files(const std::string& folder, const char* filter, bool recurse,
                bool* failed = nullptr) {
        Names list = {"left over"};
        bool result = FileUtils::ListFiles(folder, filter, list, recurse);
        if (failed) *failed = result;
        return Sorted(list);
    }

    TestSupport::TempDir dir_;
    std::string data_;
};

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
    EXPECT_EQ(Files(slashed + "//", "*.txt", false), Names{"a.txt"});
}

TEST_F(FileSearch, ListFoldersListsEachFolderBeforeTheFoldersInsideIt) {
    Names list = {"left over"};
    EXPECT_FALSE(FileUtils::ListFolders(data_, "*", list, true));
    ASSERT_EQ(Sorted(list), (Names{"other", "sub", "sub\\deeper"}));
    auto at = [&](const char* name) {
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    EXPECT_LT(at("sub"), at("sub\\deeper"));
    // The filter does not limit the recursion.
    EXPECT_FALSE(FileUtils::ListFolders(data_, "deep*", list, true));
    EXPECT_EQ(list, Names{"sub\\deeper"});
    EXPECT_FALSE(FileUtils::ListFolders(data_, "*", list, false));
    EXPECT_EQ(Sorted(list), (Names{"other", "sub"}));
}

TEST_F(FileSearch, AMissingStartFolderEmptiesTheListAndReportsTrue) {
    Names list = {"left over"};
    EXPECT_TRUE(FileUtils::ListFiles(data_ + "\\missing", "*", list, true));
    EXPECT_TRUE(list.empty());
    list = {"left over"};
    EXPECT_TRUE(FileUtils::ListFolders(data_ + "\\a.txt", "*", list, true));
    EXPECT_TRUE(list.empty());
}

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
        for (const std::string& name : c.relative) expected.push_back(data_ + "\\" + name);
        Collector narrow;
        EXPECT_TRUE(FileUtils::EnumerateFiles(data_, &narrow, c.depth));
        EXPECT_EQ(Sorted(narrow.paths), expected) << c.depth;
        WideCollector wide;
        EXPECT_TRUE(FileUtils::EnumerateFiles(dir_ / L"Data\\", &wide, c.depth));
        EXPECT_EQ(Sorted(wide.paths), expected) << c.depth;
    }
    Collector none;
    EXPECT_FALSE(FileUtils::EnumerateFiles(data_ + "\\missing", &none, 3));
    EXPECT_TRUE(none.paths.empty());
}

TEST_F(FileSearch, AnEmptyOrBackSlashStartFolderSearchesTheCurrentDirectory) {
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ::SetCurrentDirectoryW((dir_ / L"Data\\sub").c_str());
    Names listed, backSlashed;
    bool emptyFailed = FileUtils::ListFiles("", "*", listed, false);
    bool backSlashFailed = FileUtils::ListFiles("\\", "*", backSlashed, false);
    Collector visited;
    bool visitedAll = FileUtils::EnumerateFiles(std::string("\\"), &visited, 0);
    WideCollector wideVisited;
    FileUtils::EnumerateFiles(std::wstring(), &wideVisited, 0);
    ::SetCurrentDirectoryW(saved);

    EXPECT_FALSE(emptyFailed);
    EXPECT_FALSE(backSlashFailed);
    EXPECT_EQ(listed, Names{"c.txt"});
    EXPECT_EQ(backSlashed, Names{"c.txt"});
    EXPECT_TRUE(visitedAll);
    EXPECT_EQ(visited.paths, Names{"c.txt"}) << "bare names for the current directory";
    EXPECT_EQ(wideVisited.paths, Names{"c.txt"});
}

TEST_F(FileSearch, PathsBeyondThePlatformLimitFailLikeAnUnreadableFolder) {
    std::string deep = data_ + "\\" + std::string(300, 'd');
    Names list = {"left over"};
    EXPECT_TRUE(FileUtils::ListFiles(deep, "*", list, true));
    EXPECT_TRUE(list.empty());
    Collector visitor;
    EXPECT_FALSE(FileUtils::EnumerateFiles(deep, &visitor, 2));
}

}  // namespace
