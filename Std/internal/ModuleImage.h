// Modules found without trusting the loader: which one holds an address, in this process or in one
// reported on from outside, and a system library loaded from the system folder alone.
#pragma once

#include "Std/Platform.h"

#include "Std/internal/ProcessCopy.h"

namespace StdLib::internal {

// The image the loader mapped at `address` in `process` (an executable or a DLL: committed image
// memory whose allocation starts with a PE header), or an empty range (a null base) when no image
// holds it. It asks the memory manager, never the loader: a crashed thread may hold the loader's
// lock, and the process may be another one, being reported on by the watcher.
ModuleRange ImageHolding(const void* address, HANDLE process = ::GetCurrentProcess());

// The system library `file` ("dbghelp.dll") loaded by its full path in the system folder: the
// loader's search would take a copy beside the program first for any library that is not one of
// those it always takes from the system. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* file);

}  // namespace StdLib::internal
