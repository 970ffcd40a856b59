// The access check against Wine's Game Explorer and fixture ones; when the Game Explorer cannot be
// created, answers without an interface, or fails its VerifyAccess, only a check that was made may
// bar the user.
#include "gameexplorer/GameAccess.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using TestSupport::kGameExplorerClass;
using TestSupport::LauncherPath;
constexpr wchar_t kGamePath[] = L"C:\\Games\\Kelvarn2.exe";

using Setting = TestSupport::ScopedEnvironmentVariable;  // read by the scripted fixture

TEST(CheckGameAccess, AGameExplorerThatCannotBeCreatedMakesNoCheck) {
    TestSupport::ScopedComServer missing(kGameExplorerClass,
                                         TestSupport::FixturePath(L"no_such_server.dll"));
    for (bool before : {true, false}) {
        bool allowed = before;
        EXPECT_FALSE(CheckGameAccess(kGamePath, allowed)) << before;
        EXPECT_FALSE(allowed) << "no access came back, whatever the caller's flag was";
    }
}

TEST(CheckGameAccess, ACreationWithoutAnInterfaceMakesNoCheck) {
    TestSupport::ScopedComServer scripted(
        kGameExplorerClass, TestSupport::FixturePath(L"fixture_gameexplorer_scripted.dll"));
    Setting noInterface(L"K2_FIXTURE_GX_CREATE", L"no-interface");
    bool allowed = true;
    EXPECT_FALSE(CheckGameAccess(kGamePath, allowed)) << "the launcher must not refuse";
    EXPECT_FALSE(allowed);
}

TEST(CheckGameAccess, AFailingVerifyAccessMakesNoCheckAndKeepsTheAccessItGave) {
    TestSupport::ScopedComServer scripted(
        kGameExplorerClass, TestSupport::FixturePath(L"fixture_gameexplorer_scripted.dll"));
    struct {
        const wchar_t* verify;  // VerifyAccess's result and the access it writes
        bool result;
        bool allowed;
    } cases[] = {
        {L"80004005 1", false, true}, {L"80004005 0", false, false}, {L"8007000E 1", false, true},
        {L"0 0", true, false},        {L"1 1", true, true},  // S_FALSE is a success too
    };
    for (const auto& c : cases) {
        Setting verify(L"K2_FIXTURE_GX_VERIFY", c.verify);
        bool allowed = !c.allowed;
        EXPECT_EQ(CheckGameAccess(kGamePath, allowed), c.result) << TestSupport::Narrow(c.verify);
        EXPECT_EQ(allowed, c.allowed) << TestSupport::Narrow(c.verify);
    }
}

TEST(CheckGameAccess, ANullPathCannotBeCheckedAndStaysAllowed) {
    bool allowed = false;
    EXPECT_FALSE(CheckGameAccess(nullptr, allowed));
    EXPECT_TRUE(allowed);
}

TEST(CheckGameAccess, WinesGameExplorerLetsEveryoneStart) {
    bool allowed = false;
    EXPECT_TRUE(CheckGameAccess(LauncherPath().c_str(), allowed));
    EXPECT_TRUE(allowed);
}

TEST(CheckGameAccess, AGameExplorerThatDeniesAccessBarsTheUser) {
    TestSupport::ScopedComServer deny(kGameExplorerClass,
                                      TestSupport::FixturePath(L"fixture_gameexplorer_deny.dll"));
    bool allowed = true;
    EXPECT_TRUE(CheckGameAccess(LauncherPath().c_str(), allowed));
    EXPECT_FALSE(allowed);
}

}  // namespace
