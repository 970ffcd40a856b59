// Registering the game with the Game Explorer, or with the registry where there is none.
#pragma once

#include "gameexplorer/GameExplorerInterface.h"

// Adds the game instance; a GUID_NULL instance gets a new GUID in the registry fallback. A fallback
// record that cannot be written whole is removed again and reported.
HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid);
HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid);
// Removes the game instance; the registry fallback removes the record of both scopes (a missing
// record is no error, a record that cannot be deleted is).
HRESULT UnregisterGame(const GUID* instanceGuid);
