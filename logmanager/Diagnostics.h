// The high-resolution clock, the indentation text and the memory-protection guard.
#pragma once

#include <cstddef>

// Measures the performance-counter frequency now (again, if measured before).
void InitTimer();
// The performance counter in seconds; only differences between readings mean something.
double GetTime();

// Four blanks per level; the pointer is valid until the next change of level. One indentation for
// the whole process: it expects one thread at a time.
void IncreaseIndent();
void DecreaseIndent();
const char* GetIndent();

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
