// Starting a child process and waiting for its end, written once for the tests and the helper
// programs that start other programs.
#pragma once

#include <string>

#include "Std/Platform.h"

#include "Std/Scoped.h"

namespace TestSupport {

// A started child, whose handles close with it; empty when it could not start (the last error
// then says why).
struct ChildProcess {
    Scoped::KernelHandle process;
    Scoped::KernelHandle thread;

    explicit operator bool() const { return static_cast<bool>(process); }
    // The exit code, once the child has ended.
    DWORD Wait() const {
        DWORD code = ~0u;
        ::WaitForSingleObject(process.Get(), INFINITE);
        ::GetExitCodeProcess(process.Get(), &code);
        return code;
    }
};

// Starts a command line exactly as given, in a folder (the current one when null); standard
// handles, when given in startup (STARTF_USESTDHANDLES), are inherited.
inline ChildProcess StartProcess(std::wstring commandLine, const wchar_t* folder = nullptr,
                                 STARTUPINFOW startup = {}) {
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    ChildProcess child;
    BOOL inherit = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, 0, nullptr, folder,
                         &startup, &started)) {
        child.process.Reset(started.hProcess);
        child.thread.Reset(started.hThread);
    }
    return child;
}

}  // namespace TestSupport
