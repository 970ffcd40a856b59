#include "logmanager/LogFileNames.h"

const wchar_t* GetDebugLogFileName() { return L"profile\\k2_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\k2_Error.log"; }
