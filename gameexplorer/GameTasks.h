// The game's play and support task shortcuts in the Game Explorer's task folders.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

#include "gameexplorer/GameExplorerInterface.h"

// A shell link taskName.lnk in the task folder numbered taskNumber; a launch path quoted whole is
// the path inside the quotes, and a web address (a scheme such as http: or mailto:) makes an
// Internet shortcut taskName.url that holds it (printable ASCII, no arguments). E_INVALIDARG,
// before anything is made, for a name that is not one valid file name (see IsTaskFileName), for a
// null or empty launch path, and for a target that the shell link refuses or does not keep as given
// (under Wine a link keeps only a path of the ANSI code page).
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) for a link path that RemoveGameTasks could not
// take away again (MAX_PATH or longer), and HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE) when the way
// down to the link passes a link of the file system (a junction, a symbolic link), which would lead
// out of the tree. A failure leaves no new folder.
HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const wchar_t* taskName, const wchar_t* launchPath,
                       const wchar_t* arguments);
HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const char* taskName, const char* launchPath,
                       const char* arguments);
// Removes the instance folder, with every task, from the per-user and the all-users tree. A link of
// the file system in the tree (a junction, a symbolic link) is removed itself, never entered. A
// missing folder is no error; a folder that cannot be removed is reported, after the other was
// tried. A link that cannot be removed by itself (where the platform opens only what it points at)
// stays with what it points at: HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE).
HRESULT RemoveGameTasks(const GUID& instanceGuid);
// RemoveGameTasks, and keptLink is the path of the first link that had to stay (empty when none
// did), for a caller that tells its user which.
HRESULT RemoveGameTasksReportingKeptLink(const GUID& instanceGuid, std::wstring& keptLink);
