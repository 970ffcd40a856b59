// pf, ps, mss and features: the launcher loads them and frees them, and calls nothing in them.
#include "Std/Platform.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
