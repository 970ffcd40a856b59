// Registering with Wine's real Game Explorer, and with a fixture one that bars the user.
#include "gameexplorer/GameRegistration.h"

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"
#include "gameexplorer/GuidText.h"

using GameExplorer::GuidText;
using TestSupport::LauncherPath;
using TestSupport::Narrow;

namespace {

// The record Wine's Game Explorer keeps for an all-users game, in the 64-bit registry view.
std::wstring GameUxValue(const GUID& instance, const wchar_t* name) {
    std::wstring key =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" + GuidText(instance);
    Scoped::RegKey opened;
    // The 64-bit view is named explicitly because a 32-bit process would otherwise be sent to a
    // different key.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                        opened.Receive()) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    wchar_t value[512] = {};
    // One character less than the buffer holds: 512 elements of two bytes give 1022, so the final
    // zero survives even if the stored string has no terminator.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegQueryValueExW(opened.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                           &size) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    return value;
}

TEST(RegisterGame, TheGameExplorerReadsOurDefinitionFileAndUnregisterRemovesTheGame) {
    // Registration has to replace this zero id with the new game's id, under which the record is
    // then read and removed.
    GUID instance = GUID_NULL;
    std::wstring exe = LauncherPath();
    std::wstring folder = FileUtils::ExtractFileDir(exe);
    ASSERT_EQ(RegisterGame(exe.c_str(), folder.c_str(), GIS_ALL_USERS, &instance), S_OK);
    EXPECT_NE(instance, GUID_NULL);
    // The test passes only paths, so this title and the application id must have come from the
    // definition file in the executable.
    EXPECT_EQ(Narrow(GameUxValue(instance, L"Title")), "Kelvarn 2: Ashes of the Northern Crown");
    EXPECT_EQ(Narrow(GameUxValue(instance, L"ApplicationId")),
              "{5E6C8B2A-4F1D-4C7E-9A3B-2D8F0E1C6B47}");
    EXPECT_EQ(GameUxValue(instance, L"ConfigGDFBinaryPath"), exe);
    EXPECT_EQ(UnregisterGame(&instance), S_OK);
    // An absent key and an absent value both read as "(missing)"; before the removal the same call
    // returned the title.
    EXPECT_EQ(GameUxValue(instance, L"Title"), L"(missing)");

    GUID narrow = GUID_NULL;
    ASSERT_EQ(RegisterGame(Narrow(exe).c_str(), Narrow(folder).c_str(), GIS_ALL_USERS, &narrow),
              S_OK);
    // Read back as wide text, the folder must equal the original, so the narrow form loses nothing
    // on the way.
    EXPECT_EQ(GameUxValue(narrow, L"ConfigApplicationPath"), folder);
    // Removes the second record as well, since an all-users entry would stay on the machine after
    // the test.
    EXPECT_EQ(UnregisterGame(&narrow), S_OK);
}

TEST(RegisterGame, RefusesNullArgumentsBeforeDoingAnything) {
    GUID instance = GUID_NULL;
    EXPECT_EQ(RegisterGame(static_cast<const wchar_t*>(nullptr), L"C:\\", GIS_ALL_USERS, &instance),
              E_INVALIDARG);
    EXPECT_EQ(
        RegisterGame(L"C:\\a.exe", static_cast<const wchar_t*>(nullptr), GIS_ALL_USERS, &instance),
        E_INVALIDARG);
    EXPECT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", GIS_ALL_USERS, nullptr), E_INVALIDARG);
    // Checked after all three refusals: an id written by one of the first two would show here.
    EXPECT_EQ(instance, GUID_NULL);
    EXPECT_EQ(UnregisterGame(nullptr), E_INVALIDARG);
}

TEST(RegisterGame, ABarredUserGetsASuccessCodeAndNothingIsAdded) {
    TestSupport::ScopedComServer deny(TestSupport::kGameExplorerClass,
                                      TestSupport::FixturePath(L"fixture_gameexplorer_deny.dll"));
    TestSupport::RegistryOverride registry;  // the fallback must not write either
    GUID instance = GUID_NULL;
    std::wstring exe = LauncherPath();
    // The fixture's AddGame fails: a success code proves that it was not called.
    EXPECT_EQ(RegisterGame(exe.c_str(), L"C:\\Games", GIS_CURRENT_USER, &instance), S_OK);
    // The success code alone does not mean a game was added; the id that stays zero tells the
    // caller so.
    EXPECT_EQ(instance, GUID_NULL);
    Scoped::RegKey key;
    // Being unable to open the key is the expected outcome, as it shows that no class entries were
    // written for the user.
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ, key.Receive()),
              ERROR_SUCCESS);
}

}  // namespace
