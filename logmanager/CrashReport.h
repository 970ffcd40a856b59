// Crash reports. Once installed, a crash of any thread of the process (an unhandled exception, a
// stack overflow, abort, std::terminate, a pure virtual call, an invalid C runtime parameter)
// leaves one line in the error log, a minidump in the "crashes" folder beside the logs and, with a
// display, one box for the player. The process then ends as it would have without the handler,
// with the same exit code, and the system's own crash handling goes on; after a stack overflow,
// which leaves the crashed thread no stack for that handling, the handler ends the process with
// the overflow's code itself.
//
// The line names the exception's code, the module and offset where it happened, the thread and the
// dump's file name; it reaches the log file before the dump is written. A report never waits for
// ever: a thread that keeps the log busy costs the line, not the dump. A crash while a report is
// written ends the process without a second report.
#pragma once

#include <string>

namespace LogManager {

struct CrashReportSettings {
    // Names the dumps: "<program>-YYYYMMDD-HHMMSS-<process id>.dmp", local time.
    const wchar_t* program = L"Crash";
    // The player's box after a crash: its caption and its text, under which the dump's path
    // follows. A null caption shows no box.
    const wchar_t* boxCaption = nullptr;
    const wchar_t* boxText = nullptr;
    // The whole memory of the process in the dump, not only the threads' stacks.
    bool fullMemory = false;
    // How many dumps the folder keeps: the oldest are deleted when a new one is written.
    int keep = 10;
};

// Installs the handlers for the whole process. The first call starts the thread that writes the
// reports (a stack overflow leaves the crashed thread no room to write one), which waits until a
// report is asked for. It creates no file and loads no library: dbghelp is loaded when the first
// dump is written. It also sends the C runtime's abort message to standard error, where it shows
// no box of its own beside the report's. A later call keeps the first call's settings and puts the
// handler back in front of the exception filters installed since: the runtime of every DLL that
// mingw-w64 builds for x86 installs its own as the DLL loads, which hands exceptions on to the
// handler only while that DLL stays loaded.
void InstallCrashHandler(const CrashReportSettings& settings);
bool IsCrashHandlerInstalled();

// A line of the program's own context ("map Rivers, turn 12") for the next report: logged with it
// and kept in the dump as its comment. It replaces the previous line; a report uses it up.
void AddCrashContext(const char* line);

// A report of the calling thread as it is now, for a fatal error: the line (naming `reason`), then
// the dump; no box, and the process goes on. Returns the dump's path, or an empty string when none
// was written (the handler is not installed, dbghelp is missing, the folder cannot be written).
std::wstring WriteCrashDump(const char* reason);

// The folder of the reports: "crashes" in the error log's folder.
std::wstring GetCrashFolder();

}  // namespace LogManager
