// What the crash handler needs from the logs: a line that reaches the log files without waiting
// on the thread that crashed, which may hold the log's lock or be inside an output's Write.
#pragma once

namespace LogManager {
class FileOutput;
}

namespace LogManager::internal {

// Opens the error and debug log files now, as their first line would, so that a crash's line
// later needs no allocation and no file to be opened.
void PrepareCrashLog();

// Writes one line (ending in "\r\n") to the error and the debug log files only, time-stamped as
// their other lines, and to the debugger; the outputs a program added are left out, since their
// code may be what crashed. Allocates nothing and takes the log's lock only when it can be had
// within `waitMilliseconds`; held by `stoppedThread` (the thread the report is about, which waits
// for the report, say inside an output's Write), the lock is passed over, as nothing else writes
// meanwhile. False when the line reached no file: another thread kept the lock, or no file is
// open.
bool WriteCrashLine(const char* line, unsigned long waitMilliseconds, unsigned long stoppedThread);

// The file part of WriteCrashLine, for a caller that holds the log's lock.
bool WriteCrashLineTo(FileOutput* output, const char* line);

}  // namespace LogManager::internal
