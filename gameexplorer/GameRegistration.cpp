#include "gameexplorer/GameRegistration.h"

#include <shlwapi.h>  // SHDeleteKeyW

#include "gameexplorer/GameExplorerInterface.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/internal/AnsiText.h"
#include "gameexplorer/internal/ComObjects.h"
#include "gameexplorer/internal/RegistryFallback.h"

namespace {

using GameExplorer::kMachineListKey;
using GameExplorer::kUserListKey;

// A record that is not there is no failure; one that stays is.
HRESULT DeleteRecord(HKEY root, const wchar_t* list, const std::wstring& guidText) {
    wchar_t key[1024];
    HRESULT hr = ::StringCchPrintfW(key, 1024, L"%s\\%s", list, guidText.c_str());
    if (FAILED(hr)) return hr;
    LONG error = ::SHDeleteKeyW(root, key);
    return error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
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

    HRESULT hr = GameExplorer::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (FAILED(hr)) {
        return GameExplorer::RegisterInRegistry(gdfBinaryPath, installDir, scope, instanceGuid, hr,
                                                &GameExplorer::SetRegistryText);
    }

    BOOL hasAccess = FALSE;
    HRESULT access = explorer->VerifyAccess(gdf.Get(), &hasAccess);
    if (FAILED(access) || !hasAccess) return access;  // a barred user adds nothing
    return explorer->AddGame(gdf.Get(), dir.Get(), scope, instanceGuid);
}

HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid) {
    return RegisterGame(GameExplorer::FromAnsi(gdfBinaryPath).c_str(),
                        GameExplorer::FromAnsi(installDir).c_str(), scope, instanceGuid);
}

HRESULT UnregisterGame(const GUID* instanceGuid) {
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    HRESULT hr = GameExplorer::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (SUCCEEDED(hr)) return instanceGuid ? explorer->RemoveGame(*instanceGuid) : E_INVALIDARG;
    if (!instanceGuid) return hr;

    // Both records are tried; the first that stays is reported.
    std::wstring guidText = GameExplorer::GuidText(*instanceGuid);
    HRESULT user = DeleteRecord(HKEY_CURRENT_USER, kUserListKey, guidText);
    HRESULT machine = DeleteRecord(HKEY_LOCAL_MACHINE, kMachineListKey, guidText);
    return FAILED(user) ? user : machine;
}
