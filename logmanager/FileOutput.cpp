#include "logmanager/FileOutput.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Std/Platform.h"

#include "Std/FileUtils.h"
#include "logmanager/Clock.h"

namespace {

const unsigned long startTick = LogManager::ReadTickCount();

char timeStampText[32];

std::string ExeFolderOf(const char*) { return FileUtils::GetExeDir(); }
std::wstring ExeFolderOf(const wchar_t*) { return FileUtils::GetExeDirW(); }

BOOL MoveOver(const char* from, const char* to) {
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
}
BOOL MoveOver(const wchar_t* from, const wchar_t* to) {
    return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Builds the path, creates its folder, keeps the previous file as ".old"; returns the path and
// whether the previous file is still in the way (it could not be moved aside).
template <typename Char>
std::basic_string<Char> PrepareLogFile(const Char* fileName, int options, bool& previousKept) {
    using String = std::basic_string<Char>;
    const Char suffix[] = {'.', 'o', 'l', 'd', 0};
    String path = fileName ? fileName : PathChars<Char>::Empty;
    if (options & LogManager::FileOutput::ExeFolder) {
        path = ExeFolderOf(fileName) + PathChars<Char>::BackSlash + path;
    }
    String folder = FileUtils::ExtractFileDir(path);
    if (!FileUtils::IsDirectory(folder)) FileUtils::CreateDirectories(folder);

    // The backup is replaced in one step: a move that fails leaves the log and its backup as they
    // were, where deleting the backup first would lose it for nothing.
    previousKept = false;
    if (FileUtils::MatchExists(path)) {
        String backup = path + suffix;
        MoveOver(path.c_str(), backup.c_str());
        previousKept = FileUtils::MatchExists(path);
    }
    return path;
}

// A previous log that could not be moved aside is appended to, never truncated.
std::ios::openmode OpenMode(bool previousKept) {
    return std::ios::out | std::ios::binary | (previousKept ? std::ios::app : std::ios::trunc);
}

}  // namespace

unsigned long GetStartTick() { return startTick; }

namespace LogManager {

FileOutput::FileOutput(const char* fileName, int flags) : options(flags) {
    bool previousKept = false;
    std::string path = PrepareLogFile(fileName, flags, previousKept);
    stream.open(path, OpenMode(previousKept));
}

FileOutput::FileOutput(const wchar_t* fileName, int flags) : options(flags) {
    bool previousKept = false;
    std::wstring path = PrepareLogFile(fileName, flags, previousKept);
    stream.open(path.c_str(), OpenMode(previousKept));
}

FileOutput::~FileOutput() { stream.close(); }

void FileOutput::Write(const char* text) {
    if (options & TimeStamp) {
        unsigned long elapsed = ReadTickCount() - startTick;  // wraps modulo 2^32 like the tick
        double seconds = static_cast<double>(elapsed) * static_cast<double>(0.001f);
        int length = _snprintf(timeStampText, 31, "%.4f: ", seconds);
        if (length > 0) stream.write(timeStampText, length);
    }
    stream.write(text, static_cast<std::streamsize>(std::strlen(text)));
    if (options & AutoFlush) stream.flush();
}

}  // namespace LogManager
