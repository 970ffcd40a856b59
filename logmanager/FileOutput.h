// The log output that writes lines to a text file, keeping the previous run's file as ".old".
// The channels write their outputs under their lock; a file output written directly, and the
// time-stamp text that all file outputs share, expect one thread at a time.
#pragma once

#include <fstream>

#include "logmanager/LogOutput.h"

namespace LogManager {

class FileOutput : public ILogOutput {
public:
    enum Options {
        ExeFolder = 0x1,  // the name is relative to the executable's folder
        AutoFlush = 0x2,  // flush after every line
        TimeStamp = 0x4,  // seconds since the start tick before every line
    };

    FileOutput(const char* fileName, int options);
    FileOutput(const wchar_t* fileName, int options);
    ~FileOutput() override;

    void Write(const char* text) override;

    // False when the file could not be opened: the output then stays silent.
    bool IsOpen() const { return stream.is_open(); }

private:
    std::ofstream stream;
    int options;
};

}  // namespace LogManager

// GetTickCount() as it was when the process started; log time stamps count from it.
unsigned long GetStartTick();
