// pf, ps, mss and features of the demo: modules that the launcher loads and frees, and no more.
#include "Std/Platform.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
