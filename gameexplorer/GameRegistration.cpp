#include <cwchar>

#include <shlwapi.h>  // SHDeleteKeyW

#include "Std/StrUtils.h"
#include "gameexplorer/ComObjects.h"
#include "gameexplorer/GameExplorer.h"
#include "gameexplorer/GuidText.h"

namespace {

constexpr wchar_t kUserList[] =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade";
constexpr wchar_t kMachineList[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";

LONG CreateKey(HKEY parent, const wchar_t* name, Scoped::RegKey& key) {
    DWORD disposition = 0;
    return ::RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                             key.Receive(), &disposition);
}

// The whole text with its terminator; a text past INT_MAX characters is refused, not cut.
LONG SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
    int length = StrUtils::IntLength(std::wcslen(text));
    if (length < 0) return ERROR_INVALID_PARAMETER;
    DWORD bytes = (static_cast<DWORD>(length) + 1) * sizeof(wchar_t);
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

// Records the game where Windows looks for games after an upgrade, for systems without a
// Game Explorer. A record that cannot be written is reported, not passed off as success.
HRESULT RegisterInRegistry(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                           GAME_INSTALL_SCOPE scope, GUID* instanceGuid, HRESULT creationFailure) {
    bool user = scope == GIS_CURRENT_USER;
    Scoped::RegKey list;
    if (CreateKey(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, user ? kUserList : kMachineList,
                  list) != ERROR_SUCCESS) {
        return creationFailure;
    }
    if (*instanceGuid == GUID_NULL) ::CoCreateGuid(instanceGuid);
    Scoped::RegKey instance;
    LONG error = CreateKey(list.Get(), GameExplorer::GuidText(*instanceGuid).c_str(), instance);
    if (error == ERROR_SUCCESS) error = SetText(instance.Get(), L"GDFBinaryPath", gdfBinaryPath);
    if (error == ERROR_SUCCESS) error = SetText(instance.Get(), L"GameInstallPath", installDir);
    return HRESULT_FROM_WIN32(error);
}

void DeleteRecord(HKEY root, const wchar_t* list, const std::wstring& guidText) {
    wchar_t key[1024];
    if (SUCCEEDED(::StringCchPrintfW(key, 1024, L"%s\\%s", list, guidText.c_str()))) {
        ::SHDeleteKeyW(root, key);
    }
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
    if (deleteKey && ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineList, 0, KEY_READ | otherView,
                                     list.Receive()) == ERROR_SUCCESS) {
        DeleteTreeInView(list.Get(), guidText.c_str(), otherView, deleteKey);
    }
}

}  // namespace

HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid) {
    if (!gdfBinaryPath || !installDir || !instanceGuid) return E_INVALIDARG;
    Scoped::Bstr gdf(::SysAllocString(gdfBinaryPath));
    Scoped::Bstr dir(::SysAllocString(installDir));
    if (!gdf || !dir) return E_OUTOFMEMORY;

    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    HRESULT hr = GameExplorer::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (FAILED(hr)) return RegisterInRegistry(gdfBinaryPath, installDir, scope, instanceGuid, hr);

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

    std::wstring guidText = GameExplorer::GuidText(*instanceGuid);
    DeleteRecord(HKEY_CURRENT_USER, kUserList, guidText);
    DeleteRecord(HKEY_LOCAL_MACHINE, kMachineList, guidText);
    DeleteMachineRecordOfOtherView(guidText);
    return S_OK;
}
