#include "gameexplorer/GameRegistration.h"

#include <vector>

#include <shlwapi.h>  // SHDeleteKeyW

#include "gameexplorer/GameExplorerInterface.h"
#include "gameexplorer/GameInstances.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/internal/AnsiText.h"
#include "gameexplorer/internal/ComObjects.h"
#include "gameexplorer/internal/RegistryFallback.h"

namespace {

using GameExplorer::GameInstance;
using GameExplorer::Keeper;
using GameExplorer::internal::kMachineListKey;
using GameExplorer::internal::kUserListKey;

// One registration at a time on the machine, so that setups run at once cannot both add the same
// game. Where the mutex cannot be had, the registration goes on without it.
class RegistrationTurn {
public:
    RegistrationTurn()
        : mutex_(::CreateMutexW(nullptr, FALSE, L"Global\\Kelvarn2.GameExplorer.Registration")) {
        if (mutex_) held_ = ::WaitForSingleObject(mutex_.Get(), INFINITE) != WAIT_FAILED;
    }
    RegistrationTurn(const RegistrationTurn&) = delete;
    RegistrationTurn& operator=(const RegistrationTurn&) = delete;
    ~RegistrationTurn() {
        if (held_) ::ReleaseMutex(mutex_.Get());
    }

private:
    Scoped::KernelHandle mutex_;
    bool held_ = false;
};

bool AllUsers(GAME_INSTALL_SCOPE scope) { return scope != GIS_CURRENT_USER; }

// S_OK when the game may be added under *instanceGuid. A GUID that another executable's record
// holds is refused: that game's record and tasks would become this one's. With no GUID given, the
// executable's record of that scope is returned, as S_FALSE, so that a rerun adds no second one;
// where the Game Explorer is there, a record the fallback keeps is taken over instead: it is added
// to the Game Explorer under the same GUID (S_OK). A list that cannot be read holds back no
// registration: the records read are checked.
HRESULT CheckRecords(const wchar_t* gdfBinaryPath, GAME_INSTALL_SCOPE scope, bool explorerThere,
                     GUID* instanceGuid) {
    std::vector<GameInstance> records;
    GameExplorer::ListGameInstances(records);
    for (const GameInstance& record : records) {
        bool sameGame = ::lstrcmpiW(record.gdfBinaryPath.c_str(), gdfBinaryPath) == 0;
        if (*instanceGuid == GUID_NULL && sameGame && AllUsers(record.scope) == AllUsers(scope)) {
            *instanceGuid = record.instanceGuid;
            return explorerThere && record.keeper == Keeper::Fallback ? S_OK : S_FALSE;
        }
        if (*instanceGuid != GUID_NULL && record.instanceGuid == *instanceGuid && !sameGame) {
            return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
        }
    }
    return S_OK;
}

// A record that is not there is no failure; one that stays is.
HRESULT DeleteRecord(HKEY root, const wchar_t* list, const std::wstring& guidText) {
    wchar_t key[1024];
    HRESULT hr = ::StringCchPrintfW(key, 1024, L"%s\\%s", list, guidText.c_str());
    if (FAILED(hr)) return hr;
    LONG error = ::SHDeleteKeyW(root, key);
    return error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
}

// On 64-bit Windows a 32-bit and a 64-bit process see different HKLM\Software views, so the
// all-users record of a setup of the other architecture lies in the other view (the per-user list
// under Software\Classes is shared). Every call there names the view, since a handle does not
// carry it to its sub keys. RegDeleteKeyExW exists only where there are two views, so it is looked
// up rather than imported: the launcher links this code and still starts on Windows 2000.
using RegDeleteKeyExProc = LONG(WINAPI*)(HKEY key, const wchar_t* subKey, REGSAM view, DWORD);

// Deletes name with its sub keys, deepest first; false when name stays.
bool DeleteTreeInView(HKEY parent, const wchar_t* name, REGSAM view, RegDeleteKeyExProc deleteKey) {
    Scoped::RegKey key;
    if (::RegOpenKeyExW(parent, name, 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t child[256];  // the longest key name and its terminator
    DWORD length = 256;
    while (::RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS &&
           DeleteTreeInView(key.Get(), child, view, deleteKey)) {
        length = 256;
    }
    return deleteKey(parent, name, view, 0) == ERROR_SUCCESS;
}

void DeleteMachineRecordOfOtherView(const std::wstring& guidText) {
    constexpr REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    auto deleteKey =
        GetProcAs<RegDeleteKeyExProc>(::GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW");
    Scoped::RegKey list;
    if (deleteKey && ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineListKey, 0, KEY_READ | otherView,
                                     list.Receive()) == ERROR_SUCCESS) {
        DeleteTreeInView(list.Get(), guidText.c_str(), otherView, deleteKey);
    }
}

// The fallback's records of the instance, of both scopes and both views; the first that stays is
// reported.
HRESULT DeleteFallbackRecords(const GUID& instanceGuid) {
    std::wstring guidText = GameExplorer::GuidText(instanceGuid);
    HRESULT user = DeleteRecord(HKEY_CURRENT_USER, kUserListKey, guidText);
    HRESULT machine = DeleteRecord(HKEY_LOCAL_MACHINE, kMachineListKey, guidText);
    DeleteMachineRecordOfOtherView(guidText);
    return FAILED(user) ? user : machine;
}

}  // namespace

HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid) {
    if (!gdfBinaryPath || !installDir || !instanceGuid) return E_INVALIDARG;
    RegistrationTurn turn;
    // The owners are declared after the initialiser, so that they go before COM is uninitialised.
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    Scoped::Bstr gdf(::SysAllocString(gdfBinaryPath));
    Scoped::Bstr dir(::SysAllocString(installDir));
    if (!gdf || !dir) return E_OUTOFMEMORY;

    HRESULT created =
        GameExplorer::internal::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (SUCCEEDED(created)) {
        BOOL hasAccess = FALSE;
        HRESULT access = explorer->VerifyAccess(gdf.Get(), &hasAccess);
        if (FAILED(access) || !hasAccess) return access;  // a barred user adds nothing
    }
    HRESULT hr = CheckRecords(gdfBinaryPath, scope, SUCCEEDED(created), instanceGuid);
    if (hr != S_OK) return hr;
    if (SUCCEEDED(created)) {
        hr = explorer->AddGame(gdf.Get(), dir.Get(), scope, instanceGuid);
        // One record stays, where the platform keeps them: a fallback record of a setup made
        // without the Game Explorer goes once the Game Explorer holds the instance.
        if (SUCCEEDED(hr)) DeleteFallbackRecords(*instanceGuid);
        return hr;
    }
    return GameExplorer::internal::RegisterInRegistry(gdfBinaryPath, installDir, scope,
                                                      instanceGuid, created,
                                                      &GameExplorer::internal::SetRegistryText);
}

HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid) {
    return RegisterGame(GameExplorer::internal::FromAnsi(gdfBinaryPath).c_str(),
                        GameExplorer::internal::FromAnsi(installDir).c_str(), scope, instanceGuid);
}

HRESULT UnregisterGame(const GUID* instanceGuid) {
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    HRESULT created =
        GameExplorer::internal::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (!instanceGuid) return SUCCEEDED(created) ? E_INVALIDARG : created;

    // The instance goes from every keeper that holds it, whichever keeper this machine has now.
    std::vector<GameInstance> records;
    GameExplorer::FindGameInstances(*instanceGuid, records);
    bool explorerHolds = false, fallbackHolds = false;
    for (const GameInstance& record : records) {
        (record.keeper == Keeper::GameExplorer ? explorerHolds : fallbackHolds) = true;
    }
    HRESULT result = S_OK;
    if (SUCCEEDED(created) && (explorerHolds || !fallbackHolds)) {
        result = explorer->RemoveGame(*instanceGuid);
    } else if (FAILED(created) && explorerHolds) {
        result = created;  // the Game Explorer's record stays
    }
    // Both records are tried; the first that stays is reported.
    HRESULT fallback = DeleteFallbackRecords(*instanceGuid);
    return SUCCEEDED(result) ? fallback : result;
}
