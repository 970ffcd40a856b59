// The files of a crash report: the text beside the dump, the dump itself under a temporary name
// until it is known whole, and the trimming of the folder. Everything the writer needs lives in one
// block prepared before any crash, in memory that a watcher process can share: the same code then
// writes the report from the watcher (whose heap and loader the crashed thread cannot hold) or,
// without one, from the crashed process's own report thread. The paths' sizes, and why they take
// any length: CrashPaths.h.
#pragma once

#include "Std/Platform.h"
// dbghelp's declarations need the platform's types before them.
#include <dbghelp.h>

#include "logmanager/internal/CrashPaths.h"

namespace LogManager::internal {

constexpr size_t kCrashLineSize = 1024;
constexpr size_t kCrashContextSize = 512;
// Why a report was made, when the exception code does not say it (an uncaught exception's type
// and message, a reason of the program's own).
constexpr size_t kCrashReasonSize = 320;
constexpr int kCrashAnnotations = 16;
constexpr size_t kCrashAnnotationName = 32;
constexpr size_t kCrashAnnotationValue = 128;
constexpr size_t kCrashTextSize = 16384;
// One annotation's line in the text, "name: value\r\n".
constexpr size_t kCrashAnnotationLine = kCrashAnnotationName + kCrashAnnotationValue + 16;

enum class CrashKind : DWORD { Crash, OnDemand };

// Who wrote a report's dump: the crashed process itself, the watcher from outside it, or nobody
// (none was written whole).
enum class DumpWriter : DWORD { Nobody, Game, Watcher };

struct CrashBlock {
    // Prepared when the handler is installed.
    wchar_t folder[kCrashPathChars];    // the crashes folder, "\\?\"-prefixed
    wchar_t program[kCrashNameChars];   // the dumps' name prefix
    wchar_t errorLog[kCrashPathChars];  // whose last lines the text carries, "\\?\"-prefixed
    wchar_t debugLog[kCrashPathChars];
    char version[32];
    char commandLine[2048];
    int keep;
    BOOL fullMemory;
    // The player's box after a crash, which the watcher shows from its own process; the dump's
    // path follows the text.
    BOOL showBox;
    wchar_t boxCaption[128];
    wchar_t boxText[1024];         // followed by the path of what was saved
    wchar_t boxTextUnsaved[1024];  // when nothing could be

    // Which report is asked for, and how far the watcher got with it: each answer names its
    // report, so that a late answer to an earlier one is never taken for a later one.
    volatile LONG request;
    volatile LONG accepted;  // the watcher took the report up
    volatile LONG answered;  // the watcher wrote its files

    // The report, filled in by the crashed process.
    unsigned long long pointers;  // its EXCEPTION_POINTERS, in its own memory
    unsigned long long address;   // where it happened
    DWORD code;
    DWORD threadId;
    CrashKind kind;
    char reason[kCrashReasonSize];  // empty: the exception code's name
    SYSTEMTIME time;
    char context[kCrashContextSize];  // "Crash context: ...\r\n" or empty
    char annotations[kCrashAnnotations * kCrashAnnotationLine];  // "name: value\r\n" lines
    BOOL logged;                                                 // the error log took the line
    volatile LONG boxShown;  // the player has the box in front of them

    // What the writer did.
    wchar_t dumpPath[kCrashPathChars];  // the dump's final path, also when it was not written
    wchar_t textPath[kCrashPathChars];
    DumpWriter dumpWriter;
    BOOL textWritten;
    char failure[160];          // why the dump was not written
    char line[kCrashLineSize];  // the error log's line, "\r\n"-terminated
    wchar_t scratch[kCrashScratchChars];
    char text[kCrashTextSize];
};

using MiniDumpWriteDumpFunction = BOOL WINAPI(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                              PMINIDUMP_EXCEPTION_INFORMATION,
                                              PMINIDUMP_USER_STREAM_INFORMATION,
                                              PMINIDUMP_CALLBACK_INFORMATION);

// dbghelp from the system folder, never a copy beside the program, with `process` made known to it
// now and none of its modules: a dump later does not load every module's symbols, as Wine's
// dbghelp does for a process it first meets in the dump call (seconds for a 64-bit one), nor read
// each function's unwind data on its own (the writer adds it in large pieces). Null when it is
// missing.
MiniDumpWriteDumpFunction* LoadSystemMiniDumpWriteDump(HANDLE process);

// The files a report can still write when nothing else of it could be made (the crashed thread
// holds the process heap, whose lock the Win32 file calls take to convert a path): the line,
// appended to both logs, and a text beside where the dump would be, opened below the Win32 layer.
// The line is stamped with `elapsed`, the milliseconds since the logs' start tick. Allocates
// nothing.
struct CrashNoteFiles {
    using NtCreateFileFunction = LONG NTAPI(HANDLE*, ACCESS_MASK, void*, void*, LARGE_INTEGER*,
                                            ULONG, ULONG, ULONG, ULONG, void*, ULONG);
    NtCreateFileFunction* create = nullptr;
};
CrashNoteFiles LoadCrashNoteFiles();
struct CrashNote {
    DWORD code;
    unsigned long long address;
    DWORD threadId;
    const char* reason;   // null: the code's name
    const char* failure;  // why no dump was written
};
// The line (ending in "\r\n") appended to the error and the debug log files, opened for it, past
// the log's outputs and its lock: nothing of what the crashed thread may hold or have broken (the
// log's objects on the process heap) is needed. False when neither file took it.
bool AppendCrashLine(const CrashBlock& block, const CrashNoteFiles& files, const char* line,
                     unsigned long elapsed);
bool WriteCrashNote(const CrashBlock& block, const CrashNoteFiles& files, DWORD processId,
                    const CrashNote& note, unsigned long elapsed);

// Writes the text, then the dump of `process` under a temporary name (with every module's unwind
// data in its memory list), checks it and gives it its final name (or deletes it), and formats the
// error log's line. `writer` is the one calling: for the watcher, the exception pointers are in
// `process`'s memory, not its own.
void WriteCrashFiles(CrashBlock& block, HANDLE process, DWORD processId, DumpWriter writer,
                     MiniDumpWriteDumpFunction* writeDump);

// The line alone, for a report whose writer did not finish.
void FormatCrashLine(CrashBlock& block, HANDLE process);

// Adds what happened after the dump (the dump's name, whether the error log took the line) to the
// text and trims the folder to the newest `keep` dumps, each with its text.
void FinishCrashFiles(CrashBlock& block);

// The player's box after a crash (none for a report on demand, or without a caption): the prepared
// text with the path of the dump, or of the text where no dump was written, or the text for
// nothing saved. `boxShown` is set while it is up.
void ShowCrashBox(CrashBlock& block, UINT flags);

}  // namespace LogManager::internal
