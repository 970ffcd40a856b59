// The one place that includes <windows.h>, and GetProcAs. The Game Explorer's interface, which
// mingw-w64 lacks, is declared beside its users in gameexplorer/GameExplorerInterface.h.
#pragma once

#include "Std/WindowsVersion.h"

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
