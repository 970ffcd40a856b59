#include <cstdio>
#include <exception>

#include "logmanager/internal/RuntimeFailures.h"

// The handler a pure virtual function's slot calls, in every module built with the library, which
// names it in its link options: the C++ runtime's own is only weakly referenced, so that a module
// would otherwise keep an empty slot and jump to address 0. A module that defines one of its own
// keeps it. In a file of its own for that.
extern "C" void __cxa_pure_virtual() {
    LogManager::internal::ReportRuntimeFailure(LogManager::internal::kPureCallReason);
    std::fputs("pure virtual method called\n", stderr);
    std::terminate();
}
