// Lines that the crash path appends to the log files by handles of its own, past the channels'
// file outputs, which write at their handles' positions: once the count has changed, each of them
// moves to the file's end before its next line, so that it never writes over those lines. The
// count is raised before and after each such line.
#pragma once

namespace LogManager::internal {

void NoteAppendOutside();
long AppendsOutside();

}  // namespace LogManager::internal
