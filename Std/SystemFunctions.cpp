#include "Std/internal/SystemFunctions.h"

#include <atomic>
#include <cstring>

#include "Std/Platform.h"

namespace StdLib::internal {
namespace {

constexpr int kMissingAtOnce = 4;
const char* missing[kMissingAtOnce] = {};

bool ReportedMissing(const char* name) {
    for (const char* entry : missing)
        if (entry && std::strcmp(entry, name) == 0) return true;
    return false;
}

using TickCount64Function = ULONGLONG(WINAPI*)();

// The last tick count seen, in its low half, and the wraps of the 32-bit count, in its high half.
std::atomic<unsigned long long> widenedTicks{0};

unsigned long long WidenedTickCount() {
    unsigned long long seen = widenedTicks.load();
    for (;;) {
        unsigned long long now = ::GetTickCount();
        unsigned long long wraps = seen >> 32;
        if (now < (seen & 0xFFFFFFFFull)) ++wraps;
        unsigned long long widened = (wraps << 32) | now;
        if (widened <= seen || widenedTicks.compare_exchange_weak(seen, widened)) {
            return widened > seen ? widened : seen;
        }
    }
}

}  // namespace

SystemProc SystemFunctionAddress(const wchar_t* module, const char* name) {
    if (ReportedMissing(name)) return nullptr;
    HMODULE loaded = ::GetModuleHandleW(module);
    return loaded ? GetProcAs<SystemProc>(loaded, name) : nullptr;
}

ScopedMissingSystemFunction::ScopedMissingSystemFunction(const char* name) : name_(name) {
    for (const char*& entry : missing) {
        if (!entry) {
            entry = name;
            return;
        }
    }
}

ScopedMissingSystemFunction::~ScopedMissingSystemFunction() {
    for (const char*& entry : missing)
        if (entry == name_) entry = nullptr;
}

unsigned long long TickCount64() {
    auto system = SystemFunction<TickCount64Function>(L"kernel32.dll", "GetTickCount64");
    return system ? system() : WidenedTickCount();
}

}  // namespace StdLib::internal

// winpthreads, linked in statically, calls GetTickCount64 through its import slot; this slot
// takes the place of the one the import library would give, so that no program imports it.
extern "C" {
static ULONGLONG WINAPI ReplacedTickCount64() { return StdLib::internal::TickCount64(); }
#ifdef _WIN64
ULONGLONG(WINAPI* tickCount64Slot)() __asm__("__imp_GetTickCount64") = &ReplacedTickCount64;
#else
ULONGLONG(WINAPI* tickCount64Slot)() __asm__("__imp__GetTickCount64@0") = &ReplacedTickCount64;
#endif
}
