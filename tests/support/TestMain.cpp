// The unit tests' main: a box that nobody expects fails the test instead of waiting for a person,
// and a crash ends the program with a failure code whatever the prefix's debugger settings.
#include <cstdio>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "\nunhandled exception 0x%08lX: the test program crashed\n",
                 info->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    ::SetUnhandledExceptionFilter(&ReportCrash);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    LogManager::ScopedMessageBoxHandler noBoxes(TestSupport::UnexpectedBoxes());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
