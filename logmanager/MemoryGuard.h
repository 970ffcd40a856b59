// The memory-protection guard.
#pragma once

#include "Std/WindowsVersion.h"

#include <cstddef>

// Makes one memory region inaccessible while active and puts its former protection back.
class MemoryGuard {
public:
    MemoryGuard();
    MemoryGuard(void* address, size_t size);
    ~MemoryGuard();
    MemoryGuard(const MemoryGuard&) = delete;
    MemoryGuard& operator=(const MemoryGuard&) = delete;

    bool Protect();
    // On an active guard only the region it already holds is accepted (true); another region is
    // refused (false) and the guard stays as it is.
    bool Protect(void* address, size_t size);
    bool Unprotect();

private:
    void* address;
    size_t size;
    bool active;
    unsigned long oldProtect;
};
