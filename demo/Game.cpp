// The demo game's first module: says that it ran, shows a box that closes by itself, returns.
#include <string>

#include "Std/FileUtils.h"
#include "Std/Platform.h"

namespace {

void Say(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

// MessageBoxTimeoutA is exported by user32 but not declared by the SDK headers.
using MessageBoxTimeoutProc = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT, WORD, DWORD);

}  // namespace

extern "C" __declspec(dllexport) int __cdecl App_Run(HMODULE, const char*) {
    std::string text = "Kelvarn 2 demo: App_Run is running in " + FileUtils::GetExeDir();
    Say(text + "\n");
    if (auto box = GetProcAs<MessageBoxTimeoutProc>(::GetModuleHandleA("user32.dll"),
                                                   "MessageBoxTimeoutA")) {
        box(nullptr, (text + "\nThis box closes by itself.").c_str(), "Kelvarn 2 demo",
            MB_OK | MB_ICONINFORMATION, 0, 3000);
    }
    Say("Kelvarn 2 demo: App_Run returns\n");
    return 0;
}
