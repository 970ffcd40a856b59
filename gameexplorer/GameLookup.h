// Finding the game's registered instance through the Game Explorer's WMI provider.
#pragma once

#include "Std/WindowsVersion.h"

#include "Std/Platform.h"

// S_OK when a game with this GDF binary path is installed; instanceGuid may be null.
HRESULT FindGameInstance(const wchar_t* gdfBinaryPath, GUID* instanceGuid);
HRESULT FindGameInstance(const char* gdfBinaryPath, GUID* instanceGuid);
