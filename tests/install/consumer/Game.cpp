#include "Std/FileUtils.h"
#include "gameexplorer/GameAccess.h"
#include "logmanager/LogManager.h"

const wchar_t* GetDebugLogFileName() { return L"profile\\consumer_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\consumer_Error.log"; }

extern "C" __declspec(dllexport) int __cdecl App_Run(void*, const char*) {
    bool allowed = true;
    CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed);
    GetDebugStream() << "consumer runs in " << FileUtils::GetExeDir() << std::endl;
    return allowed ? 0 : 1;
}
