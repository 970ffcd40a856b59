// The registry fallback, with the Game Explorer's class pointed at a server that does not exist (or
// in a process run with WINEDLLOVERRIDES=gameux=), over a registry redirected into a temporary key.
#include "gameexplorer/internal/RegistryFallback.h"

#include <vector>

#include <gtest/gtest.h>

#include <sddl.h>  // after <windows.h>, which the own header brings

#include "Std/Scoped.h"
#include "TestSupport.h"
#include "gameexplorer/GameExplorer.h"
#include "gameexplorer/GuidText.h"

using GameExplorer::GuidText;
using TestSupport::Narrow;

namespace {

constexpr wchar_t kUserList[] =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade\\";
constexpr wchar_t kMachineList[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\";

// Where the record of each scope lies.
struct ScopeCase {
    GAME_INSTALL_SCOPE scope;
    HKEY root;
    const wchar_t* list;
};

struct Value {
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring text;
};

Value Read(HKEY root, const std::wstring& key, const wchar_t* name) {
    Value value;
    wchar_t data[512] = {};
    value.bytes = sizeof(data);
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &value.type, data, &value.bytes) !=
        ERROR_SUCCESS) {
        value.bytes = 0;
    }
    value.text = data;
    return value;
}

bool Exists(HKEY root, const std::wstring& key) {
    Scoped::RegKey opened;
    return ::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.Receive()) == ERROR_SUCCESS;
}

class RegistryFallback : public testing::Test {
protected:
    void SetUp() override {
        Scoped::ComInitializer com;
        Scoped::ComPtr<IUnknown> explorer;
        HRESULT hr = ::CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGameExplorer, explorer.ReceiveVoid());
        ASSERT_TRUE(FAILED(hr)) << "these tests need a process without a Game Explorer";
    }
    // Made first: the class is swapped in the real registry, which COM reads whatever the override.
    TestSupport::ScopedComServer noGameExplorer_{TestSupport::kGameExplorerClass,
                                                 TestSupport::FixturePath(L"no_such_server.dll")};
    TestSupport::RegistryOverride registry_;
};

TEST_F(RegistryFallback, RecordsTheGameUnderTheKeyOfItsScopeWithANewGuid) {
    // A game of its own for each case: a second registration of a game in its scope adds nothing.
    struct {
        ScopeCase where;
        const wchar_t* game;
    } cases[] = {
        {{GIS_CURRENT_USER, HKEY_CURRENT_USER, kUserList}, L"C:\\Games\\k"},
        {{GIS_ALL_USERS, HKEY_LOCAL_MACHINE, kMachineList}, L"C:\\Games\\l"},
        // every other scope: all users
        {{GIS_NOT_INSTALLED, HKEY_LOCAL_MACHINE, kMachineList}, L"C:\\Games\\m"},
    };
    for (const auto& [c, game] : cases) {
        SCOPED_TRACE(c.scope);
        GUID instance = GUID_NULL;
        ASSERT_EQ(RegisterGame(game, L"C:\\Games\\Kelvarn 2", c.scope, &instance), S_OK);
        EXPECT_NE(instance, GUID_NULL) << "a new GUID is written back";
        std::wstring key = c.list + GuidText(instance);
        Value gdf = Read(c.root, key, L"GDFBinaryPath");
        EXPECT_EQ(gdf.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(gdf.bytes, 22u) << "ten characters and the terminator";
        EXPECT_EQ(gdf.text, game);
        Value dir = Read(c.root, key, L"GameInstallPath");
        EXPECT_EQ(dir.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(dir.bytes, 38u);
        EXPECT_EQ(Narrow(dir.text), "C:\\Games\\Kelvarn 2");
    }
}

TEST_F(RegistryFallback, KeepsAGivenGuidAndTakesNarrowPaths) {
    GUID instance;
    ParseGuidText(L"{F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}", &instance);
    ASSERT_EQ(RegisterGame("C:\\Games\\run.exe", "C:\\Games", GIS_CURRENT_USER, &instance), S_OK);
    EXPECT_EQ(Narrow(GuidText(instance)), "{F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}");
    EXPECT_EQ(
        Narrow(Read(HKEY_CURRENT_USER, kUserList + GuidText(instance), L"GDFBinaryPath").text),
        "C:\\Games\\run.exe");
    GUID empty = GUID_NULL;
    ASSERT_EQ(
        RegisterGame(static_cast<const char*>(nullptr), "C:\\Games", GIS_CURRENT_USER, &empty),
        S_OK)
        << "a null narrow path arrives as an empty path";
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kUserList + GuidText(empty), L"GDFBinaryPath").bytes, 2u);
}

TEST_F(RegistryFallback, ARerunKeepsTheRecordAndAnotherGamesGuidIsRefused) {
    ScopeCase cases[] = {
        {GIS_CURRENT_USER, HKEY_CURRENT_USER, kUserList},
        {GIS_ALL_USERS, HKEY_LOCAL_MACHINE, kMachineList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        GUID first = GUID_NULL, again = GUID_NULL;
        ASSERT_EQ(RegisterGame(L"C:\\Games\\a.exe", L"C:\\Games", c.scope, &first), S_OK);
        EXPECT_EQ(RegisterGame(L"c:\\games\\A.EXE", L"C:\\Elsewhere", c.scope, &again), S_FALSE);
        EXPECT_EQ(again, first) << "the record there is returned";
        EXPECT_EQ(Narrow(Read(c.root, c.list + GuidText(first), L"GameInstallPath").text),
                  "C:\\Games");

        GUID taken = first;
        EXPECT_EQ(RegisterGame(L"C:\\Games\\b.exe", L"C:\\Games", c.scope, &taken),
                  HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(Narrow(Read(c.root, c.list + GuidText(first), L"GDFBinaryPath").text),
                  "C:\\Games\\a.exe");
        EXPECT_EQ(RegisterGame(L"C:\\Games\\a.exe", L"C:\\Games", c.scope, &taken), S_OK)
            << "its own GUID again";
        EXPECT_EQ(UnregisterGame(&first), S_OK);
    }
}

TEST_F(RegistryFallback, ARecordThatCannotBeWrittenIsReported) {
    // Under a volatile list key no lasting instance key can be made.
    Scoped::RegKey list;
    std::wstring listKey(kUserList, std::size(kUserList) - 2);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, listKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_WRITE, nullptr, list.Receive(), nullptr),
              ERROR_SUCCESS);
    GUID instance = GUID_NULL;
    EXPECT_EQ(RegisterGame(L"C:\\Games\\k", L"C:\\Games", GIS_CURRENT_USER, &instance),
              HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
}

TEST_F(RegistryFallback, UnregisterDeletesTheRecordOfBothScopesWithItsSubKeys) {
    GUID instance = GUID_NULL;
    ASSERT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", GIS_CURRENT_USER, &instance), S_OK);
    ASSERT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", GIS_ALL_USERS, &instance), S_OK);
    Scoped::RegKey sub;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kMachineList + GuidText(instance) + L"\\Extra").c_str(),
                      0, nullptr, 0, KEY_WRITE, nullptr, sub.Receive(), nullptr);
    sub.Reset();
    EXPECT_EQ(UnregisterGame(&instance), S_OK);
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, kUserList + GuidText(instance)));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, kMachineList + GuidText(instance)));
    EXPECT_EQ(UnregisterGame(&instance), S_OK) << "nothing there is no failure";
    EXPECT_TRUE(FAILED(UnregisterGame(nullptr))) << "the creation failure";
}

// Sets a key's access list from its SDDL text.
LONG SetAccess(HKEY root, const std::wstring& key, const wchar_t* sddl) {
    Scoped::RegKey opened;
    LONG error = ::RegOpenKeyExW(root, key.c_str(), 0, WRITE_DAC, opened.Receive());
    if (error != ERROR_SUCCESS) return error;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return static_cast<LONG>(::GetLastError());
    }
    error = ::RegSetKeySecurity(opened.Get(), DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
    return error;
}

TEST_F(RegistryFallback, ARecordThatCannotBeDeletedIsReported) {
    GUID instance = GUID_NULL;
    ASSERT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", GIS_ALL_USERS, &instance), S_OK);
    std::wstring record = kMachineList + GuidText(instance);
    // No one may open the record (its owner may still set its access list back).
    ASSERT_EQ(SetAccess(HKEY_LOCAL_MACHINE, record, L"D:(D;;KA;;;WD)"), ERROR_SUCCESS);
    EXPECT_EQ(UnregisterGame(&instance), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ASSERT_EQ(SetAccess(HKEY_LOCAL_MACHINE, record, L"D:(A;;KA;;;WD)"), ERROR_SUCCESS);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, record));
    EXPECT_EQ(UnregisterGame(&instance), S_OK);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, record));
}

// A list that exists but cannot be read (here the per-user one, read before the other) leaves the
// registration to be made: only the listing reports it.
TEST_F(RegistryFallback, AListThatCannotBeReadHoldsBackNoRegistration) {
    std::wstring userList(kUserList, std::size(kUserList) - 2);
    Scoped::RegKey list;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, userList.c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, list.Receive(), nullptr),
              ERROR_SUCCESS);
    list.Reset();
    // No one may list its keys or read its values; it may still be written.
    ASSERT_EQ(SetAccess(HKEY_CURRENT_USER, userList, L"D:(D;;0x9;;;WD)(A;;KA;;;WD)"),
              ERROR_SUCCESS);
    std::vector<GameExplorer::GameInstance> records;
    EXPECT_EQ(GameExplorer::ListGameInstances(records), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ScopeCase cases[] = {
        {GIS_CURRENT_USER, HKEY_CURRENT_USER, kUserList},
        {GIS_ALL_USERS, HKEY_LOCAL_MACHINE, kMachineList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        GUID instance = GUID_NULL;
        EXPECT_EQ(RegisterGame(L"C:\\Games\\a.exe", L"C:\\Games", c.scope, &instance), S_OK);
        EXPECT_NE(instance, GUID_NULL);
        EXPECT_EQ(Narrow(Read(c.root, c.list + GuidText(instance), L"GDFBinaryPath").text),
                  "C:\\Games\\a.exe");
    }
    ASSERT_EQ(SetAccess(HKEY_CURRENT_USER, userList, L"D:(A;;KA;;;WD)"), ERROR_SUCCESS);
}

// The registry writes the first value and then refuses the second.
LONG RefuseInstallPath(HKEY key, const wchar_t* name, const wchar_t* text) {
    if (std::wstring(name) == L"GameInstallPath") return ERROR_NOT_ENOUGH_QUOTA;
    return GameExplorer::internal::SetRegistryText(key, name, text);
}

TEST_F(RegistryFallback, ARecordThatCannotBeWrittenWholeLeavesTheRegistryAsItWas) {
    ScopeCase cases[] = {
        {GIS_CURRENT_USER, HKEY_CURRENT_USER, kUserList},
        {GIS_ALL_USERS, HKEY_LOCAL_MACHINE, kMachineList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        std::wstring list(c.list, std::wcslen(c.list) - 1);
        GUID instance = GUID_NULL;
        EXPECT_EQ(GameExplorer::internal::RegisterInRegistry(L"C:\\a.exe", L"C:\\", c.scope,
                                                             &instance, E_FAIL, &RefuseInstallPath),
                  HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA));
        EXPECT_FALSE(Exists(c.root, c.list + GuidText(instance))) << "no half-written record";
        EXPECT_FALSE(Exists(c.root, list)) << "the list key was made by this call";

        GUID kept = GUID_NULL;
        ASSERT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", c.scope, &kept), S_OK);
        EXPECT_TRUE(FAILED(GameExplorer::internal::RegisterInRegistry(
            L"C:\\b.exe", L"C:\\", c.scope, &instance, E_FAIL, &RefuseInstallPath)));
        EXPECT_FALSE(Exists(c.root, c.list + GuidText(instance)));
        EXPECT_TRUE(Exists(c.root, c.list + GuidText(kept))) << "an older list and record stay";
    }
}

}  // namespace
