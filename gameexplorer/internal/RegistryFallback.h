// The registry fallback of RegisterGame, with its value writer passed in: a test can make one
// write fail, which no real registry does on demand.
#pragma once

#include "gameexplorer/GameExplorerInterface.h"

namespace GameExplorer::internal {

// The list keys, under HKEY_CURRENT_USER for one user and HKEY_LOCAL_MACHINE for all users, that
// hold one key per instance, named by its GUID text.
inline constexpr wchar_t kUserListKey[] =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade";
inline constexpr wchar_t kMachineListKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";

using RegistryTextWriter = LONG (*)(HKEY key, const wchar_t* name, const wchar_t* text);

// REG_SZ with the terminator; what RegisterGame uses.
LONG SetRegistryText(HKEY key, const wchar_t* name, const wchar_t* text);

// Records the game under the list key of its scope; creationFailure is the result when the list
// key cannot be opened. A record that cannot be written whole is removed again.
HRESULT RegisterInRegistry(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                           GAME_INSTALL_SCOPE scope, GUID* instanceGuid, HRESULT creationFailure,
                           RegistryTextWriter setText);

}  // namespace GameExplorer::internal
