// The entry point that the first game module exports and the launcher calls.
#pragma once

#include "Std/WindowsVersion.h"

#include "Std/Platform.h"

// A module defines it as
//     extern "C" __declspec(dllexport) AppRunFunction App_Run;
//     int __cdecl App_Run(HMODULE module, const char* commandLine) { ... }
// extern "C" keeps the export named "App_Run" in both builds. __cdecl is the 32-bit convention game
// modules are built with; x86-64 has a single convention, for which compilers accept and ignore
// the keyword, so the one declaration serves both builds.
extern "C" {
using AppRunFunction = int __cdecl(HMODULE module, const char* commandLine);
}
