// The process's memory figures as lines of the debug stream.
#pragma once

#include "Std/WindowsVersion.h"

// The system's figures as GlobalMemoryStatusEx gives them, in bytes at their true size whatever
// the process's pointer size (GlobalMemoryStatus would clip them for a 32-bit process); declared,
// since this is all the report needs of <windows.h>.
struct _MEMORYSTATUSEX;
typedef struct _MEMORYSTATUSEX MEMORYSTATUSEX;

struct MemoryState {
    unsigned long long totalPhys;
    unsigned long long availPhys;
};

enum MemoryReportFlags : unsigned {
    MemoryReportBlock = 0x01,  // the ten-line block instead of one line
    MemoryReportKB = 0x08,
    MemoryReportMB = 0x10,  // wins over MemoryReportKB
};

MemoryState GetMemoryState();
// One usage line for state, with its change since the previous usage line; function may be null.
void LogMemoryUsage(const MemoryState& state, const char* file, int line, const char* function);
void LogMemoryStatus(const char* title, unsigned flags);
// The part of a qualified name after its last ':'; points into name.
const char* ShortFunctionName(const char* name);

namespace LogManager {

// Where the report reads the system's figures (GlobalMemoryStatusEx), replaceable for tests.
class ScopedMemoryStatusSource {
public:
    explicit ScopedMemoryStatusSource(void (*source)(MEMORYSTATUSEX* status));
    ~ScopedMemoryStatusSource();
    ScopedMemoryStatusSource(const ScopedMemoryStatusSource&) = delete;
    ScopedMemoryStatusSource& operator=(const ScopedMemoryStatusSource&) = delete;

private:
    void (*previous_)(MEMORYSTATUSEX* status);
};

}  // namespace LogManager
