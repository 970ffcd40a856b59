// Crash reports. Once installed, a crash of any thread of the process (an unhandled exception, a
// stack overflow, abort, std::terminate, a pure virtual call, an invalid C runtime parameter)
// leaves a minidump in the "crashes" folder beside the logs with a text of the same name beside it,
// one line in the error log and, with a display, one box for the player. The process then ends as
// it would have without the handler, with the same exit code, and the system's own crash handling
// goes on; after a stack overflow, which leaves the crashed thread no stack for that handling, the
// handler ends the process with the overflow's code itself.
//
// The text (written before the dump) holds the report's line, the context line and annotations,
// the program's version and command line and the last lines of the error log; it stays with its
// dump. A dump is written under a temporary name and renamed only once it is known whole, so the
// folder holds whole dumps only. The line names the exception's code, the module and offset where
// it happened, the thread and the dump's file name, or why none was written. Everything a report
// needs is prepared before any crash; the line goes to the log files past the log's lock and
// objects, and whatever the crashed thread holds, the process ends within 15 seconds of a crash
// (the player's box aside), with at least the line and a text. A crash while a report is written
// ends the process without a second report.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

namespace LogManager {

struct CrashReportSettings {
    // Names the dumps: "<program>-YYYYMMDD-HHMMSS-<process id>.dmp", local time.
    const wchar_t* program = L"Crash";
    // The player's box after a crash: its caption and its text, under which the path of what was
    // saved follows (the dump, or its text where no dump could be written), and the text when
    // nothing could be saved (null: the first text). A null caption shows no box.
    const wchar_t* boxCaption = nullptr;
    const wchar_t* boxText = nullptr;
    const wchar_t* boxTextUnsaved = nullptr;
    // The whole memory of the process in the dump, not only the threads' stacks.
    bool fullMemory = false;
    // How many dumps the folder keeps (100 at most): the oldest are deleted, each with its text,
    // when a new one is written.
    int keep = 10;
    // A program beside the executable that writes the dumps from outside the process, where a
    // crashed thread that holds the process's heap or loader cannot stop it. Started when the
    // handler is installed; without it (null, missing, or it cannot start) the process writes its
    // dumps itself.
    const wchar_t* watcher = nullptr;
};

// Installs the handlers for the whole process. The first call starts the thread that writes the
// reports (a stack overflow leaves the crashed thread no room to write one) and returns: that
// thread then prepares everything a report needs (it opens the log files, loads dbghelp from the
// system folder, starts the watcher) and waits until a report is asked for. The C runtime's error
// mode stays as the process has it. A later call keeps the first call's settings and puts the
// handler back in front of the exception filters installed since (the runtime of every DLL that
// mingw-w64 builds for x86 installs its own as the DLL loads, which hands exceptions on to the
// handler only while that DLL stays loaded); a filter found in front is called after the report,
// while its module stays loaded, so that a module's own reporter still sees the crash.
void InstallCrashHandler(const CrashReportSettings& settings);
bool IsCrashHandlerInstalled();

// A line of the program's own context ("map Rivers, turn 12") for the next report: logged with it
// and kept in the dump as its comment. It replaces the previous line; a report uses it up.
void AddCrashContext(const char* line);

// A named annotation ("map", "turn", "build") kept until it is changed and written into every
// report's text and dump comment; settable from any thread. A game names its own version
// (the launcher's is the report's "Version:") as kGameVersionAnnotation, once, as it starts. Names
// have 31 characters at most (a longer one is refused) and values keep 127; a null or empty value
// removes the annotation. False when 16 others are already set.
bool SetCrashAnnotation(const char* name, const char* value);
constexpr const char* kGameVersionAnnotation = "game version";

// A report of the calling thread as it is now, for a fatal error: the line (naming `reason`), then
// the dump; no box, and the process goes on. Returns the dump's path, or an empty string when none
// was written (the handler is not installed, dbghelp is missing, the folder cannot be written, the
// disk is full).
std::wstring WriteCrashDump(const char* reason);

// The folder of the reports: "crashes" in the error log's folder.
std::wstring GetCrashFolder();

// The folder of the logs, full: the error log's folder, the one the reports' folder is in. Under
// Kelvarn2.exe, "profile" beside it, whichever module asks.
std::wstring GetLogFolder();

}  // namespace LogManager
