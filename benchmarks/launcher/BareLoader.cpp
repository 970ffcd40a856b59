// The floors for the launcher: load the five modules, call App_Run, free them; nothing else.
// The WITH_USER32 variant also asks user32 one question, as every game module that opens a
// window does: under Wine that alone starts the window system for the process.
// The WITH_ACCESS_CHECK variant also makes the Game Explorer access check's COM calls and takes
// the single-instance mutex named after the user's profile folder, which the launcher cannot
// leave out on Vista and later: the fair floor.
#include "Std/Platform.h"

#ifdef WITH_ACCESS_CHECK
#include <cwchar>

#include <shlobj.h>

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

// The profile folder's name comes from the shell, which loads shell32 for it.
void TakeInstanceMutex() {
    wchar_t profile[MAX_PATH + 1] = L"";
    ::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile);
    const wchar_t* name = wcsrchr(profile, L'\\');
    wchar_t mutexName[2 * MAX_PATH] = L"bench instance ";
    wcscat_s(mutexName, name ? name + 1 : profile);
    ::CreateMutexW(nullptr, TRUE, mutexName);  // held to the end, as the launcher holds its own
}

}  // namespace
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef WITH_USER32
    ::GetSystemMetrics(SM_CXSCREEN);
#endif
#ifdef WITH_ACCESS_CHECK
    VerifyAccess();
    TakeInstanceMutex();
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
