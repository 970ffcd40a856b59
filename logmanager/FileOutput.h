// The log output that writes lines to a text file, keeping the previous run's file as ".old".
//
// Several processes may write one file: two players' games in one install folder, or a tool beside
// the game. The file is opened for appending only and every line, its time stamp included, is
// written with one call, so the lines of all writers interleave whole and none overwrites another.
// Only the first opener moves the previous run's file aside; a later one, while the file is still
// open elsewhere, appends to it. Opening never changes the process's current folder. A file output
// written directly, outside the channels, expects one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "Std/Scoped.h"
#include "logmanager/LogOutput.h"

namespace LogManager {

class FileWriters;  // the file's writers in every process, logmanager/FileOutput.cpp

class FileOutput : public ILogOutput {
public:
    enum Options {
        ExeFolder = 0x1,  // the name is relative to the executable's folder
        AutoFlush = 0x2,  // every line reaches the file before Write returns (it always does)
        TimeStamp = 0x4,  // seconds since the start tick before every line
    };

    FileOutput(const char* fileName, int options);
    FileOutput(const wchar_t* fileName, int options);
    ~FileOutput() override;

    void Write(const char* text) override;

    // False when the file could not be opened: the output then stays silent.
    bool IsOpen() const { return file.IsValid(); }

private:
    std::unique_ptr<FileWriters> writers;  // declared first: the open makes it
    Scoped::FileHandle file;
    int options;
    std::string line;   // the stamp and the text of one line, reused from line to line
    std::string stamp;  // the last stamp, and the tick it is for
    unsigned long stampedAt = 0;
    bool stamped = false;
};

}  // namespace LogManager

// GetTickCount() as it was when the process started; log time stamps count from it.
unsigned long GetStartTick();
