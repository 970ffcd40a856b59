// Functions of Windows newer than XP and Server 2003, the oldest systems every shipped program
// loads on: a program that imported one would be refused by the loader before its own code ran.
// They are looked up where they are used, and each caller has a fallback that keeps what it does.
#pragma once

namespace StdLib::internal {

using SystemProc = void (*)();

// The function `name` of the loaded system DLL `module` (kernel32.dll, ntdll.dll, advapi32.dll),
// or null where this Windows lacks it or a test reports it missing.
SystemProc SystemFunctionAddress(const wchar_t* module, const char* name);

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
    return reinterpret_cast<Function>(SystemFunctionAddress(module, name));
}

// For the tests of the fallbacks: while one lives, SystemFunction reports its function missing.
// Set before the code under test first looks the function up.
class ScopedMissingSystemFunction {
public:
    explicit ScopedMissingSystemFunction(const char* name);
    ~ScopedMissingSystemFunction();
    ScopedMissingSystemFunction(const ScopedMissingSystemFunction&) = delete;
    ScopedMissingSystemFunction& operator=(const ScopedMissingSystemFunction&) = delete;

private:
    const char* name_;
};

// Milliseconds since the system started, as GetTickCount64 gives them. Without it (before Vista)
// GetTickCount's 32 bits are widened by counting their wraps, which holds while some thread asks
// at least once in every 49.7 days.
unsigned long long TickCount64();

}  // namespace StdLib::internal
