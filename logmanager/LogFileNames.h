#pragma once

#include "Std/WindowsVersion.h"

// Provided by the application: the file names of the debug and error logs. The library reads them
// once, when it builds its log channels.
const wchar_t* GetDebugLogFileName();
const wchar_t* GetErrorLogFileName();
