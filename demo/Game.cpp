// The demo game's first module: says that it ran, shows a box that closes by itself, returns.
#include <string>

#include "Std/FileUtils.h"
#include "Std/Platform.h"
#include "launcher/AppRun.h"
#include "logmanager/LogManager.h"

// The game module logs through its own copy of the library, into the launcher's log files.
const wchar_t* GetDebugLogFileName() { return L"profile\\k2_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\k2_Error.log"; }

namespace {

void Say(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

// MessageBoxTimeoutA is exported by user32 but not declared by the SDK headers.
using MessageBoxTimeoutProc = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT, WORD, DWORD);

}  // namespace

extern "C" __declspec(dllexport) AppRunFunction App_Run;
int __cdecl App_Run(HMODULE, const char*) {
    std::string text = "Kelvarn 2 demo: App_Run is running in " + FileUtils::GetExeDir();
    Say(text + "\n");
    WriteDebugLine(text.c_str());
    if (auto box = GetProcAs<MessageBoxTimeoutProc>(::GetModuleHandleA("user32.dll"),
                                                    "MessageBoxTimeoutA")) {
        box(nullptr, (text + "\nThis box closes by itself.").c_str(), "Kelvarn 2 demo",
            MB_OK | MB_ICONINFORMATION, 0, 3000);
    }
    Say("Kelvarn 2 demo: App_Run returns; its log is profile\\k2_Debug.log\n");
    WriteDebugLine("Kelvarn 2 demo: App_Run returns");
    return 0;
}
