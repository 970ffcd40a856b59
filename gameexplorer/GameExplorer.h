// Registering the game with the Game Explorer (or the registry where there is none), finding its
// registered instance, and its play and support task shortcuts.
#pragma once

#include "Std/Platform.h"

// Adds the game instance; a GUID_NULL instance gets a new GUID in the registry fallback. A fallback
// record that cannot be written whole is removed again and reported.
HRESULT RegisterGame(const wchar_t* gdfBinaryPath, const wchar_t* installDir,
                     GAME_INSTALL_SCOPE scope, GUID* instanceGuid);
HRESULT RegisterGame(const char* gdfBinaryPath, const char* installDir, GAME_INSTALL_SCOPE scope,
                     GUID* instanceGuid);
// Removes the game instance; the registry fallback removes the record of both scopes (a missing
// record is no error, a record that cannot be deleted is).
HRESULT UnregisterGame(const GUID* instanceGuid);

// Reads a braced GUID text; E_FAIL with an all-zero GUID when it is not one.
HRESULT ParseGuidText(const wchar_t* text, GUID* guid);
// S_OK when a game with this GDF binary path is installed; instanceGuid may be null.
HRESULT FindGameInstance(const wchar_t* gdfBinaryPath, GUID* instanceGuid);
HRESULT FindGameInstance(const char* gdfBinaryPath, GUID* instanceGuid);
// A shell link taskName.lnk in the task folder numbered taskNumber. E_INVALIDARG, before anything
// is made, for a name that is not one valid file name (see IsTaskFileName), for a null or empty
// launch path, and for a target that the shell link refuses. A failure leaves no new folder.
HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const wchar_t* taskName, const wchar_t* launchPath,
                       const wchar_t* arguments);
HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const char* taskName, const char* launchPath,
                       const char* arguments);
// Removes the instance folder, with every task, from the per-user and the all-users tree. A missing
// folder is no error; a folder that cannot be removed is reported, after the other was tried.
HRESULT RemoveGameTasks(const GUID& instanceGuid);
