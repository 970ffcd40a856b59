// The game module: App_Run, declared by the installed header, over the library as game code calls
// it. <shlwapi.h> comes first, as in many a game, with its StrCmp macro.
#include <string>

#include <windows.h>
#include <shlwapi.h>

#include "Std/FileUtils.h"
#include "Std/StrUtils.h"
#include "gameexplorer/GameAccess.h"
#include "launcher/AppRun.h"
#include "logmanager/LogManager.h"

const wchar_t* GetDebugLogFileName() { return L"profile\\consumer_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\consumer_Error.log"; }

extern "C" __declspec(dllexport) AppRunFunction App_Run;

int __cdecl App_Run(HMODULE, const char*) {
    bool allowed = true;
    CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed);
    GetDebugStream() << "consumer runs in " << FileUtils::GetExeDir() << std::endl;
    bool library = FileUtils::StrCmp("a", "b") < 0 && FileUtils::StrCmp(L"b", L"b") == 0 &&
                   StrUtils::Format(std::string("%d-%s"), 7, "x") == "7-x" &&
                   StrUtils::FloatToString(0.5f) == "0.50000000";
    return allowed && library ? 0 : 1;
}
