// Where the executable lies and where the user's folders are.
#include <gtest/gtest.h>

#include "Std/FileUtils.h"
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

}  // namespace
