// The demo game's first module: says that it ran, shows a box that closes by itself, returns.
#include <cstring>
#include <string>

#include "Std/Platform.h"

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "Std/StrUtils.h"
#include "launcher/AppRun.h"
#include "logmanager/LogFileNames.h"
#include "logmanager/LogManager.h"

namespace {

constexpr char kBoxCaption[] = "Kelvarn 2 demo";
constexpr UINT kBoxMilliseconds = 3000;

void Say(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

BOOL CALLBACK CloseDemoBox(HWND window, LPARAM) {
    char caption[sizeof(kBoxCaption) + 1] = {};
    ::GetWindowTextA(window, caption, sizeof(caption));
    if (std::strcmp(caption, kBoxCaption) == 0) ::EndDialog(window, IDOK);
    return TRUE;
}

// Fires inside the box's modal loop, which dispatches this thread's timer messages.
void CALLBACK OnBoxTimeout(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    ::EnumThreadWindows(::GetCurrentThreadId(), CloseDemoBox, 0);
}

struct ThreadTimerTraits {
    using Type = UINT_PTR;
    static Type Empty() { return 0; }
    static void Close(Type timer) { ::KillTimer(nullptr, timer); }
};

}  // namespace

extern "C" __declspec(dllexport) AppRunFunction App_Run;
int __cdecl App_Run(HMODULE, const char*) {
    std::string text = "Kelvarn 2 demo: App_Run is running in " + FileUtils::GetExeDir();
    Say(text + "\n");
    WriteDebugLine(text.c_str());
    // The box closes itself: MessageBoxTimeoutA would, but Wine with a display ignores its timeout.
    Scoped::Handle<ThreadTimerTraits> timer(::SetTimer(nullptr, 0, kBoxMilliseconds, OnBoxTimeout));
    ::MessageBoxA(nullptr, (text + "\nThis box closes by itself.").c_str(), kBoxCaption,
                  MB_OK | MB_ICONINFORMATION);
    Say("Kelvarn 2 demo: App_Run returns; its log is " +
        StrUtils::WideToANSI(GetDebugLogFileName()) + "\n");
    WriteDebugLine("Kelvarn 2 demo: App_Run returns");
    return 0;
}
