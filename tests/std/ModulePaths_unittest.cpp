// Where the executable lies and where the user's folders are.
#include <cwchar>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"

using TestSupport::Narrow;

namespace {

TEST(ExePath, NamesThisProgramAndItsFolderWithoutATrailingSeparator) {
    wchar_t expected[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_EQ(FileUtils::GetExePathW(), expected);
    EXPECT_EQ(FileUtils::GetExePath(), Narrow(expected));  // the path is ASCII here
    std::wstring dir = FileUtils::GetExeDirW();
    EXPECT_EQ(dir + L"\\std_unittests.exe", expected);
    EXPECT_EQ(FileUtils::GetExeDir(), Narrow(dir));
}

TEST(UserFolders, TheProfileFolderNameIsTheLastComponentOfTheProfilePath) {
    wchar_t profile[MAX_PATH + 1] = {};
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
    std::wstring path = profile;
    std::wstring wide = L"left as it was";
    ASSERT_TRUE(FileUtils::GetProfileFolderName(wide));
    EXPECT_EQ(wide, path.substr(path.rfind(L'\\') + 1));
    std::string narrow;
    ASSERT_TRUE(FileUtils::GetProfileFolderName(narrow));
    EXPECT_EQ(narrow, Narrow(wide));

    std::wstring documents;
    ASSERT_TRUE(FileUtils::GetDocumentsFolder(documents));
    wchar_t expected[MAX_PATH + 1] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, expected);
    EXPECT_EQ(documents, expected);
    std::string narrowDocuments;
    ASSERT_TRUE(FileUtils::GetDocumentsFolder(narrowDocuments));
    EXPECT_EQ(narrowDocuments, Narrow(expected));
}

TEST(UserFolders, OnlyABackslashBeyondTheFirstCharacterEndsTheProfileFolderName) {
    // Wine makes the profile path from ProfileList's ProfilesDirectory and the user's name.
    TestSupport::ScopedEnvironmentVariable user(L"WINEUSERNAME", L"a/b");
    TestSupport::RegistryOverride registry;
    Scoped::RegKey profiles;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                                nullptr, 0, KEY_SET_VALUE, nullptr, profiles.Receive(), nullptr),
              ERROR_SUCCESS);
    struct {
        const wchar_t* profilesDirectory;
        const char* path;  // what the shell answers
        const char* name;
    } cases[] = {
        {L"C:\\Users", "C:\\Users\\a/b", "a/b"},  // a slash does not separate
        {L"C:/Users", "C:/Users\\a/b", "a/b"},
        {L"\\", "\\a/b", "\\a/b"},  // the only backslash is the first character
    };
    for (const auto& c : cases) {
        ::RegSetValueExW(profiles.Get(), L"ProfilesDirectory", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(c.profilesDirectory),
                         static_cast<DWORD>((std::wcslen(c.profilesDirectory) + 1) * 2));
        wchar_t path[MAX_PATH + 1] = {};
        ::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, path);
        ASSERT_EQ(Narrow(path), c.path) << "the shell no longer answers as this test expects";
        std::wstring name = L"left as it was";
        // The folder does not exist: a failure other than E_FAIL still gives the shell's text.
        EXPECT_TRUE(FileUtils::GetProfileFolderName(name)) << c.path;
        EXPECT_EQ(Narrow(name), c.name) << c.path;
    }
}

// The shell that reports E_FAIL for every folder, which no real profile makes it do.
HRESULT WINAPI FailingFolderPathW(HWND, int, HANDLE, DWORD, wchar_t* path) {
    path[0] = L'X';  // a failed call may still write: the caller must not take it
    path[1] = L'\0';
    return E_FAIL;
}
HRESULT WINAPI FailingFolderPathA(HWND, int, HANDLE, DWORD, char* path) {
    path[0] = 'X';
    path[1] = '\0';
    return E_FAIL;
}

TEST(UserFolders, AFolderQueryThatFailsLeavesTheCallersStringAsItWas) {
    TestSupport::ScopedImportHook wide("SHGetFolderPathW",
                                       reinterpret_cast<void*>(&FailingFolderPathW));
    TestSupport::ScopedImportHook narrow("SHGetFolderPathA",
                                         reinterpret_cast<void*>(&FailingFolderPathA));
    std::wstring wideName = L"left as it was";
    std::string narrowName = "left as it was";
    EXPECT_FALSE(FileUtils::GetProfileFolderName(wideName));
    EXPECT_FALSE(FileUtils::GetProfileFolderName(narrowName));
    EXPECT_FALSE(FileUtils::GetDocumentsFolder(wideName));
    EXPECT_FALSE(FileUtils::GetDocumentsFolder(narrowName));
    EXPECT_EQ(wideName, L"left as it was");
    EXPECT_EQ(narrowName, "left as it was");
}

}  // namespace
