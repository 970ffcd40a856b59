// The C++ runtime's failures that raise no exception, a pure virtual call and std::terminate, as
// the crash handler reports them. Each module carries its own copy of the C++ runtime, with its
// own terminate handler and its own current exception: the module's copy of the library reads
// them there and hands the report to the process's handler.
#pragma once

#include <cstddef>

namespace LogManager::internal {

constexpr const char* kPureCallReason = "pure virtual call";

// Hands a failure to the process's crash handler, which reports it and ends the process with exit
// code 3; returns when none is installed. Takes no lock and allocates nothing, and links nothing
// of the handler into a module that uses none of it: the executable's handler is found as the
// module loads, and the copy that serves the process registers its own as it installs.
void ReportRuntimeFailure(const char* reason);
extern void (*volatile ownFailureReport)(const char* reason);

// The terminate handler: a report naming the exception being handled (its type and, for a
// std::exception, its what()), then exit code 3; without an installed crash handler the C++
// runtime's own message and abort.
void OnTerminate();

// The reason OnTerminate reports: "std::terminate", or "uncaught exception <type> "<what()>"".
// Written into `out` without the heap.
void DescribeTermination(char* out, size_t size);

// The readable name of a mangled type name where it names a class (in namespaces, with ABI tags),
// a built-in type or a pointer to one, written into `out` without the heap, which the runtime's
// own demangler takes; false for any other form (a template's arguments), or when `out` is short.
bool DemangleTypeName(const char* mangled, char* out, size_t size);

}  // namespace LogManager::internal
