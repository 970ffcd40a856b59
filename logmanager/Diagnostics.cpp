/*
 * Keeps process-wide clock and indentation state without locking, and wraps page protection in a
 * guard object. The clock calibrates itself on first use; the guard changes protection only on a
 * transition between inactive and active.
 */
#include "logmanager/Diagnostics.h"

#include <string>

#include "Std/Platform.h"
#include "logmanager/Clock.h"

namespace {

double ticksPerMillisecond = 0.0;

int indentLevel = 0;
std::string indentText;

}  // namespace

void InitTimer() {
    ticksPerMillisecond = static_cast<double>(LogManager::ReadCounterFrequency()) * 0.001;
}

double GetTime() {
    if (ticksPerMillisecond == 0.0) InitTimer();
    // A platform that reports no frequency has no clock to read: time stands at zero.
    if (ticksPerMillisecond == 0.0) return 0.0;
    // Ticks become milliseconds, then seconds: at 10 MHz, 25,000,000 ticks / 10,000 * 0.001 gives
    // 2.5.
    return static_cast<double>(LogManager::ReadCounter()) / ticksPerMillisecond * 0.001;
}

void IncreaseIndent() {
    ++indentLevel;
    indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
}

void DecreaseIndent() {
    // A decrease without a matching increase stops at level zero, so the size computed from the
    // level never goes negative.
    if (--indentLevel > 0) {
        indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
    } else {
        indentLevel = 0;
        indentText.clear();
    }
}

const char* GetIndent() { return indentText.c_str(); }

MemoryGuard::MemoryGuard() : address(nullptr), size(0), active(false), oldProtect(0) {}

MemoryGuard::MemoryGuard(void* start, size_t bytes)
    : address(start), size(bytes), active(false), oldProtect(0) {
    Protect();
}

MemoryGuard::~MemoryGuard() { Unprotect(); }

bool MemoryGuard::Protect() {
    if (active) return true;
    if (address && size != 0) {
        DWORD previous = 0;
        // Whole pages change, so neighbouring data on them becomes inaccessible too.
        active = ::VirtualProtect(address, size, PAGE_NOACCESS, &previous) != 0;
        if (active) oldProtect = previous;
    }
    return active;
}

bool MemoryGuard::Protect(void* newAddress, size_t newSize) {
    if (active) return newAddress == address && newSize == size;
    address = newAddress;
    size = newSize;
    return Protect();
}

bool MemoryGuard::Unprotect() {
    if (active) {
        DWORD previous = 0;
        // A failed restore keeps the guard active with oldProtect intact, so a later call can
        // retry.
        active = ::VirtualProtect(address, size, oldProtect, &previous) == 0;
    }
    return !active;
}
