// Registering the game with the Game Explorer, or with the registry where there is none.
#pragma once

#include "Std/WindowsVersion.h"

#include "gameexplorer/GameExplorerInterface.h"

// Adds the game instance; a GUID_NULL instance gets a new GUID in the registry fallback. A fallback
// record that cannot be written whole is removed again and reported. With GUID_NULL, an executable
// that already has a record of that scope gets that record's GUID and S_FALSE, and nothing is
// added, unless the record is the fallback's and the Game Explorer is there: then the instance is
// added to the Game Explorer under that GUID and the fallback's record removed, so that one record
// remains. A GUID that another executable's record holds is refused with
// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), both records unchanged. A list of records that cannot
// be read stops no registration: only the records read are checked.
HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid);
HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid);
// Removes the game instance from every keeper that holds it: the Game Explorer and the registry
// fallback's records of both scopes (a missing fallback record is no error, a record that cannot
// be deleted is). A Game Explorer record with no Game Explorer to remove it fails with the
// creation failure.
HRESULT UnregisterGame(const GUID* instanceGuid);
