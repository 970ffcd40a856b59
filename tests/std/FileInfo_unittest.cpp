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
        // Comes before the files, since an ofstream does not create missing folders.
        fs::create_directory(dir_ / L"Data");
        Create(L"Data\\a.txt");
        Create(L"Data\\b.dat");
    }
    // The stream is a temporary and closes at the end of the statement, so no open handle gets in
    // the way of later sharing checks.
    void Create(const wchar_t* name) { std::ofstream(fs::path(dir_ / name)) << "x"; }
    std::wstring Path(const wchar_t* name) const { return dir_ / name; }
    // Sets only the last-write time. The handle closes on return, so the file can be opened again
    // afterwards.
    void SetWriteTime(const wchar_t* name, ULONGLONG time) {
        Scoped::FileHandle file(::CreateFileW(Path(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        // FILETIME holds two 32-bit halves: 0x01D0000012345678 becomes low 0x12345678 and high
        // 0x01D00000.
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
        // Keeps null, empty and real paths apart. The empty name must not go through Path, which
        // would put the temporary folder in front of it.
        const wchar_t* widePointer = c.name ? (*c.name ? wide.c_str() : L"") : nullptr;
        std::string narrow = Narrow(widePointer ? widePointer : L"");
        const char* narrowPointer = c.name ? narrow.c_str() : nullptr;
        SCOPED_TRACE(narrow);
        EXPECT_EQ(FileUtils::MatchExists(widePointer), c.matches);
        EXPECT_EQ(FileUtils::MatchExists(narrowPointer), c.matches);
        // A std::string cannot be null, so the null case is passed here as an empty string.
        EXPECT_EQ(FileUtils::MatchExists(narrow), c.matches);
        EXPECT_EQ(FileUtils::IsDirectory(widePointer), c.directory);
        EXPECT_EQ(FileUtils::IsDirectory(narrowPointer), c.directory);
        EXPECT_EQ(FileUtils::IsDirectory(std::wstring(widePointer ? widePointer : L"")),
                  c.directory);
    }
}

TEST_F(FileInfo, OpenFileForReadOpensOnlyExistingSharedFiles) {
    // Stays open to the end of the test. The writer opened below therefore succeeds only if this
    // handle shares writing.
    Scoped::FileHandle file(FileUtils::OpenFileForRead(Path(L"Data\\a.txt").c_str()));
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(FileUtils::OpenFileForRead(Path(L"missing").c_str()), INVALID_HANDLE_VALUE);
    // A folder exists but is not opened as a file.
    EXPECT_EQ(FileUtils::OpenFileForRead(Narrow(Path(L"Data")).c_str()), INVALID_HANDLE_VALUE);
    // A log that another handle keeps open for writing, sharing it, is still read.
    Scoped::FileHandle writer(::CreateFileW(Path(L"Data\\a.txt").c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.IsValid());
    // The temporary handle is closed at the end of the statement.
    EXPECT_TRUE(Scoped::FileHandle(FileUtils::OpenFileForRead(Path(L"Data\\a.txt").c_str())));
    EXPECT_TRUE(
        Scoped::FileHandle(FileUtils::OpenFileForRead(Narrow(Path(L"Data\\a.txt")).c_str())));
    // With a share mode of 0 nobody else can open the file while this handle lives, so existence
    // alone is not enough.
    Scoped::FileHandle exclusive(::CreateFileW(Path(L"Data\\b.dat").c_str(), GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.IsValid());
    EXPECT_EQ(FileUtils::OpenFileForRead(Path(L"Data\\b.dat").c_str()), INVALID_HANDLE_VALUE);
}

TEST_F(FileInfo, CompareFileTimesCountsUnreadableFilesAsLatest) {
    // The two times differ by a single unit, in the low half only, so comparing the high halves
    // would call them equal.
    SetWriteTime(L"Data\\a.txt", 0x01D0000000000000ull);
    SetWriteTime(L"Data\\b.dat", 0x01D0000000000001ull);
    std::wstring a = Path(L"Data\\a.txt"), b = Path(L"Data\\b.dat"), missing = Path(L"missing"),
                 folder = Path(L"Data");
    struct {
        const wchar_t* a;
        const wchar_t* b;
        // 1 when the first is later, -1 when the second is. A file whose time cannot be read
        // counts as later than a readable one, and two such files are equal; a folder and a null
        // pointer count as unreadable.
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
        // Null has to stay null here, since Narrow was given an empty string in its place.
        EXPECT_EQ(
            FileUtils::CompareFileTimes(c.a ? na.c_str() : nullptr, c.b ? nb.c_str() : nullptr),
            c.result)
            << na << " / " << nb;
    }
}

// File times the platform hands back, whatever the file: real files never lie 2^63 apart.
class FixedFileTimes {
public:
    // The hook is in place before the body fills in the times, so no comparison may run until
    // construction is done. The state is static, so only one object may be in use at a time.
    FixedFileTimes(unsigned long long a, unsigned long long b)
        : hook_("GetFileTime", reinterpret_cast<void*>(&Read)) {
        times[0] = a;
        times[1] = b;
        reads = 0;
    }

private:
    // Called in place of GetFileTime, so the signature and calling convention must match it. Only
    // the last-write time is filled in.
    static BOOL WINAPI Read(HANDLE, FILETIME*, FILETIME*, FILETIME* written) {
        // Even reads give the first time and odd reads the second. This relies on a comparison
        // reading both files once, first argument first; after two reads the next comparison
        // starts with the first time again.
        unsigned long long time = times[reads++ % 2];
        *written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        return TRUE;
    }
    // Static because Read is a plain callback without an object.
    static inline unsigned long long times[2] = {};
    static inline int reads = 0;
    TestSupport::ScopedImportHook hook_;
};

TEST_F(FileInfo, CompareFileTimesOrdersTimesOfAnyDistance) {
    // A comparison by subtraction would fail here: 0x4000000000000000 - 0xC000000000000000
    // overflows to 0x8000000000000000, which is negative, although the first is the greater. The
    // last row is an ordinary pair one unit apart.
    struct {
        unsigned long long a, b;  // compared as signed 64-bit numbers
        int result;
    } cases[] = {
        {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 1},
        {0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, -1},
        {0x4000000000000000ull, 0xC000000000000000ull, 1},
        {0x0000000000000001ull, 0xFFFFFFFFFFFFFFFFull, 1},
        {0x8000000000000000ull, 0x8000000000000000ull, 0},
        {0x01D0000000000000ull, 0x01D0000000000001ull, -1},
    };
    std::wstring a = Path(L"Data\\a.txt"), b = Path(L"Data\\b.dat");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new object for each case sets the read count back to 0.
        FixedFileTimes times(cases[i].a, cases[i].b);
        EXPECT_EQ(FileUtils::CompareFileTimes(a.c_str(), b.c_str()), cases[i].result) << i;
        EXPECT_EQ(FileUtils::CompareFileTimes(Narrow(a).c_str(), Narrow(b).c_str()),
                  cases[i].result)
            << i;
    }
}

// A folder under Data whose path has exactly `length` UTF-16 units.
std::wstring MakeFolderOfLength(std::wstring path, size_t length) {
    // A pass adds 101 units, a separator and 100 letters. From 60 units to 259, one pass gives
    // 161; 161 + 102 is no longer below 259, so the loop ends.
    while (path.size() + 102 < length) {  // leaves at least one unit for the last name
        path += L"\\" + std::wstring(100, L'd');
        ::CreateDirectoryW(path.c_str(), nullptr);
    }
    // Fills what is left after the separator: 259 - 161 - 1 = 97 letters. The wanted length must
    // exceed that of the given path by at least 2, or the subtraction yields no usable name.
    path += L"\\" + std::wstring(length - path.size() - 1, L'e');
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

TEST_F(FileInfo, PathsOfMaxPathUnitsOrMoreAreUnreachableInBothWidths) {
    SetWriteTime(L"Data\\a.txt", 0x01D0000000000001ull);
    // MAX_PATH is 260 and counts the closing NUL, so 259 units are the longest path that fits.
    for (size_t length : {MAX_PATH - 1, MAX_PATH, MAX_PATH + 1}) {
        SCOPED_TRACE(length);
        bool reachable = length < MAX_PATH;
        std::wstring folder = MakeFolderOfLength(Path(L"Data"), length);
        ASSERT_EQ(folder.size(), length);
        // The test's own calls must reach the long path. Otherwise a refusal below could simply
        // mean that the folder was never made.
        ASSERT_TRUE(fs::is_directory(fs::path(folder)));
        // The two units left out are taken by the separator and the name "f".
        std::wstring file = MakeFolderOfLength(Path(L"Data"), length - 2) + L"\\f";
        ASSERT_EQ(file.size(), length);
        std::ofstream(fs::path(file)) << "x";
        ASSERT_TRUE(fs::exists(fs::path(file)));
        // The high half is below the 0x01D00000 of a.txt, so this file is the earlier one whenever
        // its time can be read.
        FILETIME early = {0, 0x01C00000};
        {
            // Confined to its own block: with a share mode of 0, the handle would keep the calls
            // below from opening the file.
            Scoped::FileHandle handle(::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(::SetFileTime(handle.Get(), nullptr, nullptr, &early));
        }
        std::string narrowFolder = Narrow(folder), narrowFile = Narrow(file);
        std::wstring a = Path(L"Data\\a.txt");

        EXPECT_EQ(FileUtils::IsDirectory(folder), reachable);
        EXPECT_EQ(FileUtils::IsDirectory(narrowFolder), reachable);
        EXPECT_EQ(FileUtils::MatchExists(file), reachable);
        EXPECT_EQ(FileUtils::MatchExists(narrowFile), reachable);
        Scoped::FileHandle wide(FileUtils::OpenFileForRead(file.c_str()));
        EXPECT_EQ(wide.IsValid(), reachable);
        Scoped::FileHandle narrow(FileUtils::OpenFileForRead(narrowFile.c_str()));
        EXPECT_EQ(narrow.IsValid(), reachable);
        if (!reachable) {
            // The error tells a path that is too long from a file that is missing.
            EXPECT_EQ(::GetLastError(), DWORD{ERROR_FILENAME_EXCED_RANGE});
        }
        FILETIME time;
        EXPECT_EQ(FileUtils::GetFileWriteTime(narrowFile.c_str(), &time), reachable);
        // Earlier than a.txt when it can be read, else counted as the latest.
        EXPECT_EQ(FileUtils::CompareFileTimes(file.c_str(), a.c_str()), reachable ? -1 : 1);
        EXPECT_EQ(FileUtils::CompareFileTimes(narrowFile.c_str(), Narrow(a).c_str()),
                  reachable ? -1 : 1);
    }
}

// An extended-length path reaches past MAX_PATH in the wide forms, as Windows' wide calls do; its
// narrow text still answers as a missing file.
TEST_F(FileInfo, ExtendedLengthPathsOfMaxPathUnitsOrMoreAreReachableInTheWideForms) {
    SetWriteTime(L"Data\\a.txt", 0x01D0000000000001ull);
    const std::wstring extended = L"\\\\?\\";
    for (size_t length : {MAX_PATH - 1, MAX_PATH, MAX_PATH + 1, MAX_PATH + 140}) {
        SCOPED_TRACE(length);
        // The prefix takes 4 units, so the folder itself is made 4 shorter. The file below gives
        // up 6, for the prefix and for its own separator and name.
        std::wstring folder = extended + MakeFolderOfLength(Path(L"Data"), length - 4);
        ASSERT_EQ(folder.size(), length);
        std::wstring file = extended + MakeFolderOfLength(Path(L"Data"), length - 6) + L"\\f";
        ASSERT_EQ(file.size(), length);
        std::ofstream(fs::path(file)) << "x";
        FILETIME early = {0, 0x01C00000};
        {
            Scoped::FileHandle handle(::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(handle.IsValid());
            ASSERT_TRUE(::SetFileTime(handle.Get(), nullptr, nullptr, &early));
        }
        std::wstring a = Path(L"Data\\a.txt");

        EXPECT_TRUE(FileUtils::IsDirectory(folder));
        EXPECT_TRUE(FileUtils::IsDirectory(folder.c_str()));
        EXPECT_FALSE(FileUtils::IsDirectory(file));
        EXPECT_TRUE(FileUtils::MatchExists(file));
        EXPECT_TRUE(FileUtils::MatchExists(folder.c_str()));
        // One letter more names nothing, so a long path is really looked up and not just accepted.
        EXPECT_FALSE(FileUtils::MatchExists(file + L"x"));
        Scoped::FileHandle wide(FileUtils::OpenFileForRead(file.c_str()));
        EXPECT_TRUE(wide.IsValid());
        EXPECT_EQ(FileUtils::CompareFileTimes(file.c_str(), a.c_str()), -1);

        // The prefix counts towards the limit: at 260 units the narrow form is refused, though
        // only 256 follow the prefix.
        bool narrowReachable = length < MAX_PATH;
        std::string narrowFile = Narrow(file);
        EXPECT_EQ(FileUtils::MatchExists(narrowFile), narrowReachable);
        EXPECT_EQ(FileUtils::IsDirectory(Narrow(folder)), narrowReachable);
        Scoped::FileHandle narrow(FileUtils::OpenFileForRead(narrowFile.c_str()));
        EXPECT_EQ(narrow.IsValid(), narrowReachable);
    }
}

TEST_F(FileInfo, GetFileWriteTimeReadsTheTimeOrLeavesZero) {
    SetWriteTime(L"Data\\a.txt", 0x01D0000012345678ull);
    // Starts at a value other than zero, so the zeros expected after a failure must have been
    // written by the call itself.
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
