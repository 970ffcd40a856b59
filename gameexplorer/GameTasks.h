// The game's play and support task shortcuts in the Game Explorer's task folders.
#pragma once

#include "gameexplorer/GameExplorerInterface.h"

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
