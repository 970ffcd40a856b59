// Which copy of the library serves the process.
//
// Every module that links the library (Kelvarn2.exe, Game.dll, a tool) carries a copy of it. What
// the library calls process-wide (the log streams and channels, the crash handler, the shared
// formatting buffers, the empty string) lives in one copy, the executable's: for each subsystem it
// exports a table of entry points, and the copy in any other module forwards its calls there, so
// that every module reaches the same state and the state's code is never that of a module that
// may be freed. Where the executable does not link the library (a host of its own), or links a
// build whose tables differ, a module's copy serves itself. Portable: no platform headers.
#pragma once

#include <cstddef>
#include <string>

namespace StdLib::internal {

// What two copies must agree on before one uses the other's state: the table's size and the
// library's interface version, and the C++ runtime's layout of the objects they hand each other.
struct TableHeader {
    unsigned size;
    unsigned version;
    unsigned long runtime;
    unsigned stringSize;
};

constexpr unsigned kTableVersion = 1;

template <typename Table>
constexpr TableHeader HeaderFor() {
#ifdef __GLIBCXX__
    constexpr unsigned long runtime = __GLIBCXX__;
#else
    constexpr unsigned long runtime = 0;
#endif
    return {sizeof(Table), kTableVersion, runtime, sizeof(std::string)};
}

// The exported table of the executable, when it is not this copy's own and agrees with `own`;
// else null. `exportName` is what the executable exports it as.
const void* ExecutableTable(const char* exportName, const TableHeader& own);

// The table that serves the process, looked up once.
template <typename Table>
const Table& ProcessTable(const char* exportName, const Table& own) {
    static const Table* const table = [&] {
        const void* found = ExecutableTable(exportName, own.header);
        return found ? static_cast<const Table*>(found) : &own;
    }();
    return *table;
}

// Where this copy's module lies in memory, for finding what of it another copy holds.
struct ModuleRange {
    const void* base;
    size_t size;
    bool Holds(const void* address) const {
        auto at = reinterpret_cast<const char*>(address);
        auto start = static_cast<const char*>(base);
        return at >= start && at < start + size;
    }
};
ModuleRange ThisModule();
// True when this copy is the executable's.
bool InExecutable();

}  // namespace StdLib::internal
