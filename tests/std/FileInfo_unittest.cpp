// Existence, folder tests, opening for reading and write times of real files.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using TestSupport::Narrow;

namespace {

class FileInfo : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_ / L"Data");
        Create(L"Data\\a.txt");
        Create(L"Data\\b.dat");
    }
    void Create(const wchar_t* name) { std::ofstream(fs::path(dir_ / name)) << "x"; }
    std::wstring Path(const wchar_t* name) const { return dir_ / name; }
    void SetWriteTime(const wchar_t* name, ULONGLONG time) {
        Scoped::FileHandle file(::CreateFileW(Path(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        FILETIME value = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &value));
    }

    TestSupport::TempDir dir_;
};

TEST_F(FileInfo, MatchExistsAndIsDirectoryAnswerForFilesFoldersPatternsAndNothing) {
    struct {
        const wchar_t* name;  // null: a null pointer
        bool matches;
        bool directory;
    } cases[] = {
        {L"Data\\*.txt", true, false}, {L"Data\\*.png", false, false},
        {L"Data\\a.txt", true, false}, {L"Data", true, true},
        {L"missing", false, false},    {L"", false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        std::wstring wide = c.name ? Path(c.name) : L"";
        const wchar_t* widePointer = c.name ? (*c.name ? wide.c_str() : L"") : nullptr;
        std::string narrow = Narrow(widePointer ? widePointer : L"");
        const char* narrowPointer = c.name ? narrow.c_str() : nullptr;
        SCOPED_TRACE(narrow);
        EXPECT_EQ(FileUtils::MatchExists(widePointer), c.matches);
        EXPECT_EQ(FileUtils::MatchExists(narrowPointer), c.matches);
        EXPECT_EQ(FileUtils::MatchExists(narrow), c.matches);
        EXPECT_EQ(FileUtils::IsDirectory(widePointer), c.directory);
        EXPECT_EQ(FileUtils::IsDirectory(narrowPointer), c.directory);
        EXPECT_EQ(FileUtils::IsDirectory(std::wstring(widePointer ? widePointer : L"")),
                  c.directory);
    }
}

TEST_F(FileInfo, OpenFileForReadOpensOnlyExistingSharedFiles) {
    Scoped::FileHandle file(FileUtils::OpenFileForRead(Path(L"Data\\a.txt").c_str()));
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(FileUtils::OpenFileForRead(Path(L"missing").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileUtils::OpenFileForRead(Narrow(Path(L"Data")).c_str()), INVALID_HANDLE_VALUE);
    Scoped::FileHandle exclusive(::CreateFileW(Path(L"Data\\b.dat").c_str(), GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.IsValid());
    EXPECT_EQ(FileUtils::OpenFileForRead(Path(L"Data\\b.dat").c_str()), INVALID_HANDLE_VALUE);
}

TEST_F(FileInfo, CompareFileTimesCountsUnreadableFilesAsLatest) {
    SetWriteTime(L"Data\\a.txt", 0x01D0000000000000ull);
    SetWriteTime(L"Data\\b.dat", 0x01D0000000000001ull);
    std::wstring a = Path(L"Data\\a.txt"), b = Path(L"Data\\b.dat"), missing = Path(L"missing"),
                 folder = Path(L"Data");
    struct {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    } cases[] = {
        {a.c_str(), a.c_str(), 0},
        {b.c_str(), a.c_str(), 1},
        {a.c_str(), b.c_str(), -1},
        {missing.c_str(), a.c_str(), 1},
        {a.c_str(), missing.c_str(), -1},
        {missing.c_str(), missing.c_str(), 0},
        {nullptr, nullptr, 0},
        {folder.c_str(), a.c_str(), 1},
    };
    for (const auto& c : cases) {
        std::string na = Narrow(c.a ? c.a : L""), nb = Narrow(c.b ? c.b : L"");
        EXPECT_EQ(FileUtils::CompareFileTimes(c.a, c.b), c.result) << na << " / " << nb;
        EXPECT_EQ(
            FileUtils::CompareFileTimes(c.a ? na.c_str() : nullptr, c.b ? nb.c_str() : nullptr),
            c.result)
            << na << " / " << nb;
    }
}

TEST_F(FileInfo, GetFileWriteTimeReadsTheTimeOrLeavesZero) {
    SetWriteTime(L"Data\\a.txt", 0x01D0000012345678ull);
    FILETIME time = {1, 1};
    EXPECT_TRUE(FileUtils::GetFileWriteTime(Narrow(Path(L"Data\\a.txt")).c_str(), &time));
    EXPECT_EQ(time.dwHighDateTime, 0x01D00000u);
    EXPECT_EQ(time.dwLowDateTime, 0x12345678u);
    time = {1, 1};
    EXPECT_FALSE(FileUtils::GetFileWriteTime(Narrow(Path(L"missing")).c_str(), &time));
    EXPECT_EQ(time.dwHighDateTime, 0u);
    EXPECT_EQ(time.dwLowDateTime, 0u);
}

}  // namespace
