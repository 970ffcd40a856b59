// The game module: App_Run, declared by the installed header, over the library as game code calls
// it. <shlwapi.h> comes first, as in many a game, with its StrCmp macro. What it found goes to its
// debug log, since the launcher does not read App_Run's result.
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

// A studio's first mistake, which the install test makes on purpose: without this declaration
// App_Run keeps its C++ name, and Game.dll does not export "App_Run".
#ifndef K2_CONSUMER_HIDES_APP_RUN
extern "C" __declspec(dllexport) AppRunFunction App_Run;
#endif

int __cdecl App_Run(HMODULE module, const char* commandLine) {
    bool allowed = true;
    CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed);
    bool library = FileUtils::StrCmp("a", "b") < 0 && FileUtils::StrCmp(L"b", L"b") == 0 &&
                   StrUtils::Format(std::string("%d-%s"), 7, "x") == "7-x" &&
                   StrUtils::FloatToString(0.5f) == "0.50000000";
    bool contract = module == ::GetModuleHandleA("Game.dll") && commandLine && !*commandLine;
    GetDebugStream() << "consumer runs in " << FileUtils::GetExeDir() << ": "
                     << (allowed && library && contract ? "sound" : "broken") << std::endl;
    return 0;
}
