#include "gameexplorer/GameRegistration.h"

#include <shlwapi.h>  // SHDeleteKeyW

#include "gameexplorer/GameExplorerInterface.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/internal/AnsiText.h"
#include "gameexplorer/internal/ComObjects.h"
#include "gameexplorer/internal/RegistryFallback.h"

namespace {

using GameExplorer::internal::kMachineListKey;
using GameExplorer::internal::kUserListKey;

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

}  // namespace

HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid) {
    if (!gdfBinaryPath || !installDir || !instanceGuid) return E_INVALIDARG;
    // The owners are declared after the initialiser, so that they go before COM is uninitialised.
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    Scoped::Bstr gdf(::SysAllocString(gdfBinaryPath));
    Scoped::Bstr dir(::SysAllocString(installDir));
    if (!gdf || !dir) return E_OUTOFMEMORY;

    HRESULT hr =
        GameExplorer::internal::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (FAILED(hr)) {
        return GameExplorer::internal::RegisterInRegistry(gdfBinaryPath, installDir, scope,
                                                          instanceGuid, hr,
                                                          &GameExplorer::internal::SetRegistryText);
    }

    BOOL hasAccess = FALSE;
    HRESULT access = explorer->VerifyAccess(gdf.Get(), &hasAccess);
    if (FAILED(access) || !hasAccess) return access;  // a barred user adds nothing
    return explorer->AddGame(gdf.Get(), dir.Get(), scope, instanceGuid);
}

HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid) {
    return RegisterGame(GameExplorer::internal::FromAnsi(gdfBinaryPath).c_str(),
                        GameExplorer::internal::FromAnsi(installDir).c_str(), scope, instanceGuid);
}

HRESULT UnregisterGame(const GUID* instanceGuid) {
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    HRESULT hr =
        GameExplorer::internal::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (SUCCEEDED(hr)) return instanceGuid ? explorer->RemoveGame(*instanceGuid) : E_INVALIDARG;
    if (!instanceGuid) return hr;

    // Both records are tried; the first that stays is reported.
    std::wstring guidText = GameExplorer::GuidText(*instanceGuid);
    HRESULT user = DeleteRecord(HKEY_CURRENT_USER, kUserListKey, guidText);
    HRESULT machine = DeleteRecord(HKEY_LOCAL_MACHINE, kMachineListKey, guidText);
    DeleteMachineRecordOfOtherView(guidText);
    return FAILED(user) ? user : machine;
}
