// The game module: App_Run, declared by the installed header, over the library as game code calls
// it. <shlwapi.h> comes first, as in many a game, with its StrCmp macro. What it found goes to its
// debug log, since the launcher does not read App_Run's result. Started with --crash, it names its
// version for the report and crashes; with --purecall it makes a pure virtual call, with --throw it
// throws an exception that nothing catches.
#include <cwchar>
#include <stdexcept>
#include <string>

#include <windows.h>
#include <shlwapi.h>

#include "Std/FileUtils.h"
#include "Std/StrUtils.h"
#include "gameexplorer/GameAccess.h"
#include "launcher/AppRun.h"
#include "logmanager/CrashReport.h"
#include "logmanager/LogManager.h"

const wchar_t* GetDebugLogFileName() { return L"profile\\consumer_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\consumer_Error.log"; }

// A studio's first mistake, which the install test makes on purpose: without this declaration
// App_Run keeps its C++ name, and Game.dll does not export "App_Run".
#ifndef K2_CONSUMER_HIDES_APP_RUN
extern "C" __declspec(dllexport) AppRunFunction App_Run;
#endif

// The middleware that the install test builds, linked by its import library.
#ifdef K2_CONSUMER_ENGINE
extern "C" __declspec(dllimport) int EngineAnswer();
#else
static int EngineAnswer() { return 42; }
#endif

// Thrown one frame down and caught here: the module's unwind tables must be found.
__attribute__((noinline)) static void Throw(int code) {
    if (code) throw std::runtime_error(std::to_string(code));
}
static bool Catches() {
    try {
        Throw(7);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == "7";
    }
    return false;
}

// A studio's pure virtual call: the base class's constructor calls what its class leaves pure,
// through a pointer the compiler cannot follow, so that it cannot see that the call is pure.
struct ConsumerShape;
void DrawConsumerShape(ConsumerShape* shape);
void (*volatile drawConsumerShape)(ConsumerShape*) = &DrawConsumerShape;
struct ConsumerShape {
    ConsumerShape() { drawConsumerShape(this); }
    virtual ~ConsumerShape() = default;
    virtual void Paint() = 0;
};
struct ConsumerSquare : ConsumerShape {
    void Paint() override {}
};
void DrawConsumerShape(ConsumerShape* shape) { shape->Paint(); }

int __cdecl App_Run(HMODULE module, const char* commandLine) {
    if (std::wcsstr(::GetCommandLineW(), L" --crash")) {
        LogManager::SetCrashAnnotation(LogManager::kGameVersionAnnotation, "3.1.4-consumer");
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (std::wcsstr(::GetCommandLineW(), L" --purecall")) ConsumerSquare square;
    if (std::wcsstr(::GetCommandLineW(), L" --throw"))
        throw std::runtime_error("the consumer's map is broken");
    bool allowed = true;
    CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed);
    bool library = FileUtils::StrCmp("a", "b") < 0 && FileUtils::StrCmp(L"b", L"b") == 0 &&
                   StrUtils::Format(std::string("%d-%s"), 7, "x") == "7-x" &&
                   StrUtils::FloatToString(0.5f) == "0.50000000";
    bool contract = module == ::GetModuleHandleA("Game.dll") && commandLine && !*commandLine;
    // Under the launcher its log folder, whatever this module's own names say.
    bool logs = LogManager::GetLogFolder() == FileUtils::GetExeDirW() + L"\\profile";
    bool runtime = Catches() && EngineAnswer() == 42;
    GetDebugStream() << "consumer runs in " << FileUtils::GetExeDir() << ": "
                     << (allowed && library && contract && logs ? "sound" : "broken")
                     << (runtime ? "" : ", its runtime broken") << std::endl;
    return 0;
}
