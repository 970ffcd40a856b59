// A game module that costs nothing: the launcher benchmark measures the launcher, not the game.
#include "Std/Platform.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#ifdef WITH_APP_RUN
extern "C" __declspec(dllexport) int __cdecl App_Run(HMODULE, const char*) { return 0; }
#endif
