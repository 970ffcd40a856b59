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
#include <type_traits>

namespace StdLib::internal {

// What two copies must agree on before one uses the other's state: the table's size and version,
// and the C++ runtime's release and the layout of the strings they hand each other.
struct TableHeader {
    unsigned size;
    unsigned version;
    unsigned long runtime;
    unsigned stringSize;
    unsigned wideStringSize;
};

// Each table has a version of its own, beside its entries. Raise it whenever an entry keeps its
// place and type but changes what it does, takes or gives; an entry added or taken away changes
// the size, which is compared as well. A copy whose table differs in anything serves itself.
template <typename Table>
constexpr TableHeader HeaderFor(unsigned version) {
#ifdef __GLIBCXX__
    constexpr unsigned long runtime = __GLIBCXX__;
#else
    constexpr unsigned long runtime = 0;
#endif
    return {sizeof(Table), version, runtime, sizeof(std::string), sizeof(std::wstring)};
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

// Defines, from the one name `exportName`, the executable's export of that name, which hands out
// the header of this copy's table `own`, and `lookup()`, which gives the table that serves the
// process: the executable's where it agrees, else `own`. In the namespace of `lookup`'s
// declaration; the export's name has C linkage wherever it stands.
#define K2_PROCESS_TABLE(lookup, exportName, own)                                          \
    extern "C" __declspec(dllexport) const ::StdLib::internal::TableHeader* exportName() { \
        return &(own).header;                                                              \
    }                                                                                      \
    const std::remove_cv_t<decltype(own)>& lookup() {                                      \
        return ::StdLib::internal::ProcessTable(#exportName, own);                         \
    }

// For the tests of a module built by another build: this copy's headers differ, from now on, in
// the named field (as a copy built with another library or C++ runtime would), so that it finds
// no executable's table to agree with. Call before its first lookup.
enum class TableField { kSize, kVersion, kRuntime, kStringSize, kWideStringSize };
void DifferInTableField(TableField field);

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
