// The file of a module in another process (or this one), read from outside its loader, whose lock
// a crashed thread may hold.
#pragma once

#include "Std/Platform.h"

namespace LogManager::internal {

// Writes the module's full path into `path` (`chars` characters with the terminator); 0 when it
// cannot be read, else the characters written.
using ModuleFileNameFunction = DWORD(WINAPI*)(HANDLE process, HMODULE module, wchar_t* path,
                                              DWORD chars);

// K32GetModuleFileNameExW, which walks the process's module list as a debugger does; before
// Windows 7 the name of the file mapped at the module's base, which the kernel keeps. Chosen before
// any crash: a lookup takes the loader's lock.
ModuleFileNameFunction ChooseModuleFileName();

}  // namespace LogManager::internal
