// The one place that includes <windows.h>, and GetProcAs. The Game Explorer's interface, which
// mingw-w64 lacks, is declared beside its users in gameexplorer/GameExplorerInterface.h.
#pragma once

// The library's declarations are those of Windows 7. Any C or C++ header included before this one
// has already let mingw-w64 define its own default (0x0A00), so the pin replaces what it finds.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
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
