// The floors for the launcher: load the five modules, call App_Run, free them; nothing else.
// The WITH_USER32 variant also asks user32 one question, as every game module that opens a
// window does: under Wine that alone starts the window system for the process.
// The WITH_ACCESS_CHECK variant also makes the Game Explorer access check's COM calls, which the
// launcher cannot leave out on Vista and later: the fair floor.
#include "Std/Platform.h"

#ifdef WITH_ACCESS_CHECK
#include "Std/Scoped.h"
#include "gameexplorer/GameExplorerInterface.h"

namespace {

void VerifyAccess() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    Scoped::Bstr gdfPath(::SysAllocString(path));
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    BOOL hasAccess = FALSE;
    if (SUCCEEDED(::CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGameExplorer, explorer.ReceiveVoid())))
        explorer->VerifyAccess(gdfPath.Get(), &hasAccess);
}

}  // namespace
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef WITH_USER32
    ::GetSystemMetrics(SM_CXSCREEN);
#endif
#ifdef WITH_ACCESS_CHECK
    VerifyAccess();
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
