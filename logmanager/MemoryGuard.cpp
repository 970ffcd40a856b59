#include "logmanager/MemoryGuard.h"

#include "Std/Platform.h"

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
        active = ::VirtualProtect(address, size, oldProtect, &previous) == 0;
    }
    return !active;
}
