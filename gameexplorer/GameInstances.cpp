#include "gameexplorer/GameInstances.h"

#include <sddl.h>  // ConvertSidToStringSidW

#include "Std/Scoped.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/internal/RegistryFallback.h"

namespace GameExplorer {
namespace {

using internal::kMachineListKey;
using internal::kUserListKey;

constexpr wchar_t kGameUx[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\";

// The current user's SID text, which names the Game Explorer's per-user records.
std::wstring UserSid() {
    Scoped::KernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    wchar_t* text = nullptr;
    if (!size || !::GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        return {};
    }
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

bool Listed(const std::vector<GameInstance>& instances, const GameInstance& instance) {
    for (const GameInstance& other : instances) {
        if (other.instanceGuid == instance.instanceGuid && other.keeper == instance.keeper &&
            other.scope == instance.scope) {
            return true;
        }
    }
    return false;
}

// A text value of a sub key, empty when it is missing or not a text. (RegGetValueW, which would
// check both, is not in 32-bit Windows XP.)
std::wstring ReadText(HKEY parent, const wchar_t* subKey, const wchar_t* value) {
    Scoped::RegKey key;
    if (::RegOpenKeyExW(parent, subKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return {};
    }
    wchar_t text[1024] = {};
    DWORD type = REG_NONE, bytes = sizeof(text) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.Get(), value, nullptr, &type, reinterpret_cast<BYTE*>(text),
                           &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return std::wstring(text, bytes / sizeof(wchar_t)).c_str();
}

// The records under one list key: each sub key named by a GUID text, with the game's path in a
// value.
HRESULT ReadList(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* value,
                 GAME_INSTALL_SCOPE scope, Keeper keeper, std::vector<GameInstance>& instances) {
    Scoped::RegKey key;
    LONG error = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive());
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing recorded there
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // the longest key name and its terminator
        DWORD length = 256;
        error =
            ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS) return S_OK;
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        GameInstance instance = {GUID_NULL, scope, keeper, {}};
        if (!ReadInstanceGuid(name, instance.instanceGuid)) continue;
        instance.gdfBinaryPath = ReadText(key.Get(), name, value);
        if (!Listed(instances, instance)) instances.push_back(instance);
    }
}

}  // namespace

HRESULT ListGameInstances(std::vector<GameInstance>& instances) {
    instances.clear();
    // The Game Explorer keeps its records in the 64-bit view whatever the caller's architecture.
    const std::wstring gameUx = kGameUx;
    HRESULT hr = ReadList(HKEY_LOCAL_MACHINE, gameUx + L"Games", KEY_WOW64_64KEY,
                          L"ConfigGDFBinaryPath", GIS_ALL_USERS, Keeper::GameExplorer, instances);
    std::wstring sid = UserSid();
    if (SUCCEEDED(hr) && !sid.empty()) {
        hr = ReadList(HKEY_LOCAL_MACHINE, gameUx + sid, KEY_WOW64_64KEY, L"ConfigGDFBinaryPath",
                      GIS_CURRENT_USER, Keeper::GameExplorer, instances);
    }
    // The per-user list lies under Software\Classes, which both views share.
    if (SUCCEEDED(hr)) {
        hr = ReadList(HKEY_CURRENT_USER, kUserListKey, 0, L"GDFBinaryPath", GIS_CURRENT_USER,
                      Keeper::Fallback, instances);
    }
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        if (SUCCEEDED(hr)) {
            hr = ReadList(HKEY_LOCAL_MACHINE, kMachineListKey, view, L"GDFBinaryPath",
                          GIS_ALL_USERS, Keeper::Fallback, instances);
        }
    }
    return hr;
}

HRESULT FindGameInstances(const GUID& instanceGuid, std::vector<GameInstance>& instances) {
    HRESULT hr = ListGameInstances(instances);
    std::erase_if(instances, [&](const GameInstance& instance) {
        return instance.instanceGuid != instanceGuid;
    });
    return hr;
}

}  // namespace GameExplorer
