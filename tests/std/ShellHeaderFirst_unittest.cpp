// A game that includes <shlwapi.h> before the library's headers, where StrCmp is a macro.
#include <gtest/gtest.h>

#include "Std/Platform.h"
#include <shlwapi.h>

#include "Std/FileUtils.h"

#ifndef StrCmp
#error "<shlwapi.h> defines no StrCmp macro, which this file tests the library under"
#endif

namespace {

TEST(PathText, StrCmpComparesWhenShlwapiHasMadeItAMacro) {
    EXPECT_EQ(FileUtils::StrCmp("a", "b"), -1);
    EXPECT_EQ(FileUtils::StrCmp("b", "a"), 1);
    EXPECT_EQ(FileUtils::StrCmp("same", "same"), 0);
    EXPECT_EQ(FileUtils::StrCmp(L"a", L"b"), -1);
    EXPECT_EQ(FileUtils::StrCmp(L"same", L"same"), 0);
    EXPECT_EQ(FileUtils::StrICmp("ABC", "abc"), 0);
}

}  // namespace
