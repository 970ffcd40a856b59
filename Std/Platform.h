// The one place that includes <windows.h>, and GetProcAs. The Game Explorer's interface, which
// mingw-w64 lacks, is declared beside its users in gameexplorer/GameExplorerInterface.h.
#pragma once

// The library needs Windows 7 at least. A game may build for a newer Windows, defining its own
// _WIN32_WINNT before or after the library's headers (mingw-w64's first C or C++ header defines
// 0x0A00 when nothing did); an older one cannot build the library's calls. No public header's
// layout depends on the value: the structures a game and the library exchange (WIN32_FIND_DATA,
// FILETIME, MEMORYSTATUSEX, VARIANT, GUID) are the same for every version from Windows 7 on, so
// nothing is pinned. The library itself builds at 0x0601, so that it calls nothing newer.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#elif _WIN32_WINNT < 0x0601
#error "the Kelvarn 2 library needs _WIN32_WINNT 0x0601 (Windows 7) or newer"
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#define STRSAFE_NO_DEPRECATE  // the library relies on _vsnprintf and friends as they are
#include <strsafe.h>

// GetProcAddress typed as the export's own function type.
template <typename Proc>
Proc GetProcAs(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}
