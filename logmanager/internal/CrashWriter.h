// The files of a crash report: the text beside the dump, the dump itself under a temporary name
// until it is known whole, and the trimming of the folder. Everything the writer needs lives in one
// block prepared before any crash, in memory that a watcher process can share: the same code then
// writes the report from the watcher (whose heap and loader the crashed thread cannot hold) or,
// without one, from the crashed process's own report thread.
#pragma once

#include "Std/Platform.h"
// dbghelp's declarations need the platform's types before them.
#include <dbghelp.h>

namespace LogManager::internal {

// Room for the longest path Windows takes ("\\?\" included), so that no install folder is too long.
constexpr size_t kCrashPathChars = 32768;
constexpr size_t kCrashNameChars = 64;
constexpr size_t kCrashLineSize = 1024;
constexpr size_t kCrashContextSize = 512;
constexpr int kCrashAnnotations = 16;
constexpr size_t kCrashAnnotationName = 32;
constexpr size_t kCrashAnnotationValue = 128;
constexpr size_t kCrashTextSize = 16384;
constexpr int kCrashKeepMost = 100;

enum class CrashKind : DWORD { Crash, OnDemand };

struct CrashBlock {
    // Prepared when the handler is installed.
    wchar_t folder[kCrashPathChars];    // the crashes folder, "\\?\"-prefixed
    wchar_t program[kCrashNameChars];   // the dumps' name prefix
    wchar_t errorLog[kCrashPathChars];  // whose last lines the text carries, "\\?\"-prefixed
    char version[32];
    char commandLine[2048];
    int keep;
    BOOL fullMemory;
    // The player's box after a crash, which the watcher shows from its own process; the dump's
    // path follows the text.
    BOOL showBox;
    wchar_t boxCaption[128];
    wchar_t boxText[1024];

    // The report, filled in by the crashed process.
    unsigned long long pointers;  // its EXCEPTION_POINTERS, in its own memory
    unsigned long long address;   // where it happened
    DWORD code;
    DWORD threadId;
    CrashKind kind;
    char reason[64];  // empty: the exception code's name
    SYSTEMTIME time;
    char context[kCrashContextSize];            // "Crash context: ...\r\n" or empty
    char annotations[kCrashAnnotations * 176];  // "name: value\r\n" lines
    BOOL logged;                                // the error log took the line
    volatile LONG boxShown;                     // the player has the box in front of them

    // What the writer did.
    wchar_t dumpPath[kCrashPathChars];  // the dump's final path, also when it was not written
    wchar_t textPath[kCrashPathChars];
    BOOL dumpWritten;
    char failure[160];          // why the dump was not written
    char line[kCrashLineSize];  // the error log's line, "\r\n"-terminated
    wchar_t scratch[kCrashPathChars + 64];
    char text[kCrashTextSize];
};

using MiniDumpWriteDumpFunction = BOOL WINAPI(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                              PMINIDUMP_EXCEPTION_INFORMATION,
                                              PMINIDUMP_USER_STREAM_INFORMATION,
                                              PMINIDUMP_CALLBACK_INFORMATION);

// dbghelp from the system folder, never a copy beside the program. Null when it is missing.
MiniDumpWriteDumpFunction* LoadSystemMiniDumpWriteDump();

// Writes the text, then the dump of `process` under a temporary name, checks it and gives it its
// final name (or deletes it), and formats the error log's line. `clientPointers`: the exception
// pointers are in `process`'s memory, not the caller's.
void WriteCrashFiles(CrashBlock& block, HANDLE process, DWORD processId, bool clientPointers,
                     MiniDumpWriteDumpFunction* writeDump);

// The line alone, for a report whose writer did not finish.
void FormatCrashLine(CrashBlock& block, HANDLE process);

// Adds what happened after the dump (the dump's name, whether the error log took the line) to the
// text and trims the folder to the newest `keep` dumps, each with its text.
void FinishCrashFiles(CrashBlock& block);

// A path as the player reads it: without the "\\?\" that lets the files take any length.
const wchar_t* CrashDisplayPath(const wchar_t* path);

// The box's text: the prepared one, then the dump's path where there is a dump.
const wchar_t* CrashBoxText(CrashBlock& block);

// "\\?\C:\..." for a full path, so that a path of any length can be opened. False when it does not
// fit.
bool ToLongPath(const wchar_t* path, wchar_t* out, size_t size);

}  // namespace LogManager::internal
