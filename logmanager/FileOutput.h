// The log output that writes lines to a text file, keeping the previous run's file as ".old".
//
// Several processes may write one file: two players' games in one install folder, or a tool beside
// the game. Every line, its time stamp included, claims its place at the file's end and is written
// there with one call, so the lines of all writers, threads and processes, interleave whole, none
// overwrites another and none waits for another's write. Only the first opener moves the previous
// run's file aside; a later one, while the file is still open elsewhere, adds to it. Opening never
// changes the process's current folder. Write may be called from several threads at once.
#pragma once

#include "Std/WindowsVersion.h"

#include <memory>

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
};

}  // namespace LogManager

// GetTickCount() as it was when the process started; log time stamps count from it.
unsigned long GetStartTick();
