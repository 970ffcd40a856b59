// The crash handler's process-wide state, reached through the copy of the library that serves the
// process (Std/internal/ProcessCopy.h): one handler, one set of settings and context lines, whose
// filter and writer thread live in the executable and never in a module that may be freed.
#pragma once

#include <string>

#include "Std/internal/ProcessCopy.h"
#include "logmanager/CrashReport.h"

namespace LogManager::internal {

// Version 1.
constexpr unsigned kSharedCrashVersion = 1;

struct SharedCrash {
    StdLib::internal::TableHeader header;
    void (*install)(const CrashReportSettings& settings);
    bool (*installed)();
    void (*addContext)(const char* line);
    bool (*setAnnotation)(const char* name, const char* value);
    std::wstring (*writeDump)(const char* reason);
    std::wstring (*folder)();
    // A failure of the C++ runtime that raised no exception (a pure virtual call, std::terminate),
    // reported from the calling thread, after which the process ends with exit code 3. Returns
    // only when no handler is installed.
    void (*reportFailure)(const char* reason);
};

// The handler of the copy that serves the process.
const SharedCrash& ProcessCrash();

}  // namespace LogManager::internal
