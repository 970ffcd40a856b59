#include "Bench.h"

#include "Std/Platform.h"

#include "logmanager/LogFileNames.h"

double Now() {
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The benchmarks log beside themselves, never into a game's log.
const wchar_t* GetDebugLogFileName() { return L"profile\\bench_Debug.log"; }
const wchar_t* GetErrorLogFileName() { return L"profile\\bench_Error.log"; }
