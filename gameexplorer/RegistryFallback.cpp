#include "gameexplorer/internal/RegistryFallback.h"

#include <cwchar>
#include <string>

#include <shlwapi.h>  // SHDeleteKeyW

#include "Std/Scoped.h"
#include "Std/StrUtils.h"
#include "gameexplorer/GuidText.h"

namespace {

LONG CreateKey(HKEY parent, const wchar_t* name, Scoped::RegKey& key, bool& created) {
    DWORD disposition = 0;
    LONG error = ::RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, key.Receive(), &disposition);
    created = error == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return error;
}

}  // namespace

namespace GameExplorer::internal {

// The whole text with its terminator; a text past INT_MAX characters is refused, not cut.
LONG SetRegistryText(HKEY key, const wchar_t* name, const wchar_t* text) {
    int length = StrUtils::IntLength(std::wcslen(text));
    if (length < 0) return ERROR_INVALID_PARAMETER;
    DWORD bytes = (static_cast<DWORD>(length) + 1) * sizeof(wchar_t);
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

HRESULT RegisterInRegistry(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                           GAME_INSTALL_SCOPE scope, GUID* instanceGuid, HRESULT creationFailure,
                           RegistryTextWriter setText) {
    bool user = scope == GIS_CURRENT_USER;
    HKEY root = user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const wchar_t* listKey = user ? kUserListKey : kMachineListKey;
    Scoped::RegKey list;
    bool newList = false;
    if (CreateKey(root, listKey, list, newList) != ERROR_SUCCESS) return creationFailure;
    if (*instanceGuid == GUID_NULL) ::CoCreateGuid(instanceGuid);

    std::wstring name = GuidText(*instanceGuid);
    Scoped::RegKey instance;
    bool newInstance = false;
    LONG error = CreateKey(list.Get(), name.c_str(), instance, newInstance);
    if (error == ERROR_SUCCESS) error = setText(instance.Get(), L"GDFBinaryPath", gdfBinaryPath);
    if (error == ERROR_SUCCESS) error = setText(instance.Get(), L"GameInstallPath", installDir);
    if (error != ERROR_SUCCESS) {
        // A failed registration leaves no half-written record and no list of its own behind.
        instance.Reset();
        if (newInstance) ::SHDeleteKeyW(list.Get(), name.c_str());
        list.Reset();
        if (newList) ::RegDeleteKeyW(root, listKey);
    }
    return HRESULT_FROM_WIN32(error);
}

}  // namespace GameExplorer::internal
