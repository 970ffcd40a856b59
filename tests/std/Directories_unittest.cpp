// Creating chains of folders one component at a time, and the current directory around it.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::wstring CurrentDirectory() {
    // Zeroed, so that a call that writes nothing gives an empty string.
    wchar_t buffer[MAX_PATH] = {};
    FileUtils::GetCurrentDir(MAX_PATH, buffer);
    return buffer;
}

class Directories : public testing::Test {
protected:
    // Must stay ahead of inDir_, which is initialised from its path. Members are destroyed in
    // reverse order, so inDir_ goes first; Windows does not remove a folder that is still a
    // process's current directory.
    TestSupport::TempDir dir_;
    TestSupport::ScopedCurrentDirectory inDir_{dir_.Path()};
};

TEST_F(Directories, CreateAndEnterEndsInTheLastComponentAndCreateDirectoriesWhereItBegan) {
    struct {
        const wchar_t* path;
        const wchar_t* lastFolder;  // relative to the start
    } cases[] = {
        {L"profile\\logs", L"profile\\logs"},
        {L"profile\\logs", L"profile\\logs"},  // existing folders are entered
        {L"a\\\\b\\", L"a\\b"},                // doubled and trailing separators
        {L"/c/d", L"c\\d"},                    // a leading separator stays relative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TestSupport::Narrow(c.path));
        // The case before may have ended elsewhere, and relative paths are resolved from here.
        FileUtils::SetCurrentDir(dir_.Path().c_str());
        EXPECT_TRUE(FileUtils::CreateAndEnterDirectories(c.path));
        EXPECT_EQ(CurrentDirectory(), dir_ / c.lastFolder);

        FileUtils::SetCurrentDir(dir_.Path().c_str());
        // Only the last component goes, so CreateDirectories has to pass through a parent that
        // exists and make the folder below it. The current directory was moved out first, since it
        // could not be removed while in use.
        fs::remove_all(dir_ / c.lastFolder);
        EXPECT_TRUE(FileUtils::CreateDirectories(std::wstring(c.path)));
        EXPECT_EQ(CurrentDirectory(), dir_.Path());
        EXPECT_TRUE(fs::is_directory(dir_ / c.lastFolder));
        std::string narrow = TestSupport::Narrow(c.path);
        // Everything exists by now: the narrow form must succeed on existing folders as well.
        EXPECT_TRUE(FileUtils::CreateDirectories(narrow));
        EXPECT_EQ(CurrentDirectory(), dir_.Path());
    }
}

// "\\server\share\" is the root of a network path and "\\?\" only the prefix of a long one:
// neither is created as folders inside the current directory.
TEST_F(Directories, ANetworkRootOrALongPathPrefixIsNotCreatedAsFolders) {
    std::wstring inside = dir_.Path().substr(3);  // the temporary folder, without "C:\"
    struct {
        std::wstring path;
        bool created;
        const wchar_t* lastFolder;  // relative to the start, when created
    } cases[] = {
        {L"\\\\k2-no-such-server\\share\\logs", false, nullptr},
        {L"//k2-no-such-server/share", false, nullptr},
        {L"\\\\?\\UNC\\k2-no-such-server\\share\\logs", false, nullptr},
        {L"\\\\?\\C:\\" + inside + L"\\long\\form", true, L"long\\form"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(TestSupport::Narrow(c.path));
        FileUtils::SetCurrentDir(dir_.Path().c_str());
        EXPECT_EQ(FileUtils::CreateDirectories(c.path), c.created);
        EXPECT_EQ(CurrentDirectory(), dir_.Path());
        // For the long path the wide call has already made the folders, so this one walks existing
        // ones.
        EXPECT_EQ(FileUtils::CreateDirectories(TestSupport::Narrow(c.path)), c.created);
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(dir_ / c.lastFolder));
            FileUtils::SetCurrentDir(dir_.Path().c_str());
            EXPECT_TRUE(FileUtils::CreateAndEnterDirectories(c.path.c_str()));
            EXPECT_EQ(CurrentDirectory(), dir_ / c.lastFolder);
            // Leaves the new folder before it is removed. Taking away "long" takes "form" with it.
            FileUtils::SetCurrentDir(dir_.Path().c_str());
            fs::remove_all(dir_ / L"long");
        }
        // A walk that treated the server or share name as an ordinary component would have left a
        // folder here.
        EXPECT_TRUE(fs::is_empty(dir_.Path())) << "case " << i;
    }
}

TEST_F(Directories, NullOrEmptyPathsSucceedAndChangeNothing) {
    // The cast picks the overload, as a bare nullptr would fit both the narrow and the wide one.
    EXPECT_TRUE(FileUtils::CreateAndEnterDirectories(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(FileUtils::CreateAndEnterDirectories(L""));
    EXPECT_TRUE(FileUtils::CreateDirectories(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(FileUtils::CreateDirectories(""));
    EXPECT_EQ(CurrentDirectory(), dir_.Path());
    EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

TEST_F(Directories, AComponentThatIsAFileStopsTheWalkAndKeepsWhatWasCreated) {
    fs::create_directory(dir_ / L"made");
    std::ofstream(fs::path(dir_ / L"made\\file")) << "x";
    // The walk enters "made", cannot enter "file", and gives up before "below". It ends in the
    // last folder it reached and does not return to the start.
    EXPECT_FALSE(FileUtils::CreateAndEnterDirectories(L"made\\file\\below"));
    EXPECT_EQ(CurrentDirectory(), dir_ / L"made");
    FileUtils::SetCurrentDir(dir_.Path().c_str());
    // The same obstacle, but this function goes back to where it began.
    EXPECT_FALSE(FileUtils::CreateDirectories("made\\file\\x"));
    EXPECT_EQ(CurrentDirectory(), dir_.Path()) << "restored after a failure too";
}

TEST_F(Directories, ADriveComponentMovesToThatDrivesRootWhereverItStands) {
    // The temporary folder lies on drive C, so the walk stays inside it.
    std::wstring inside = dir_.Path().substr(3);  // without "C:\"
    // Checked before anything is created, because on another drive the paths below would lead
    // outside the temporary folder.
    ASSERT_EQ(dir_.Path().substr(0, 3), L"C:\\");
    EXPECT_TRUE(
        FileUtils::CreateAndEnterDirectories((L"C:\\" + inside + L"\\Games\\Save").c_str()));
    EXPECT_EQ(CurrentDirectory(), dir_ / L"Games\\Save");

    FileUtils::SetCurrentDir(dir_.Path().c_str());
    // "logs" is made in the starting folder, then "C:" moves the walk to the root of the drive.
    // The rest leads back into the temporary folder, so "after" lands beside "logs" and not in it.
    EXPECT_TRUE(FileUtils::CreateDirectories(L"logs\\C:\\" + inside + L"\\after"));
    EXPECT_TRUE(fs::is_directory(dir_ / L"logs"));
    EXPECT_TRUE(fs::is_directory(dir_ / L"after"));
    EXPECT_EQ(CurrentDirectory(), dir_.Path());
}

TEST_F(Directories, MkDirReportsAnExistingNameThroughErrno) {
    EXPECT_EQ(FileUtils::MkDir("once"), 0);
    // Cleared so that EEXIST can only come from the second call.
    errno = 0;
    EXPECT_EQ(FileUtils::MkDir(L"once"), -1);
    EXPECT_EQ(errno, EEXIST);
}

// A chain made by absolute names, as code beside other threads makes it: the current directory
// never moves, and what is in the way is said.
TEST_F(Directories, CreateFolderChainMakesEveryMissingFolderByItsAbsoluteName) {
    std::ofstream(fs::path(dir_ / L"file")) << "a file";
    struct {
        const wchar_t* path;  // below the temporary folder
        unsigned long error;
    } cases[] = {
        {L"\\profile\\crashes", 0},
        {L"\\profile\\crashes", 0},      // already there
        {L"/a//b/c/", 0},                // slashes, doubled and trailing separators
        {L"\\file", ERROR_FILE_EXISTS},  // a file has its name
        {L"\\file\\below", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        std::wstring path = dir_.Path() + c.path;
        SCOPED_TRACE(TestSupport::Narrow(path));
        EXPECT_EQ(FileUtils::CreateFolderChain(path.c_str()), c.error);
        EXPECT_EQ(CurrentDirectory(), dir_.Path());
        if (c.error == 0) {
            EXPECT_TRUE(fs::is_directory(fs::path(path)));
            EXPECT_EQ(FileUtils::CreateFolderChain(TestSupport::Narrow(path).c_str()), 0u);
        }
    }
}

}  // namespace
