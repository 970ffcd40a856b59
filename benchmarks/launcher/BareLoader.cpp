// The floor for the launcher: load the five modules, call App_Run, free them; nothing else.
// The WITH_USER32 variant also asks user32 one question, as every game module that opens a
// window does: under Wine that alone starts the window system for the process.
#include "Std/Platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef WITH_USER32
    ::GetSystemMetrics(SM_CXSCREEN);
#endif
    const char* names[] = {"Game.dll", "pf.dll", "ps.dll", "mss.dll", "features.dll"};
    HMODULE modules[5] = {};
    for (int i = 0; i < 5; ++i) {
        modules[i] = ::LoadLibraryA(names[i]);
        if (!modules[i]) return -1;
    }
    using AppRunProc = int(__cdecl*)(HMODULE, const char*);
    if (auto appRun = GetProcAs<AppRunProc>(modules[0], "App_Run")) appRun(modules[0], "");
    for (HMODULE module : modules) ::FreeLibrary(module);
    return 0;
}
