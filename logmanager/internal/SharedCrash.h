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
};

// The handler of the copy that serves the process.
const SharedCrash& ProcessCrash();

}  // namespace LogManager::internal
