// The text and the order of a crash report's files: the paths the writer opens and shows, and which
// dumps and texts the folder keeps. Portable, with no platform headers and nothing allocated, so
// that the writer uses it at crash time and the host build tests it.
#pragma once

#include <cstddef>

namespace LogManager::internal {

// Every path of a report has room for the longest path Windows takes, "\\?\" included, so that a
// dump is written in any folder, however deep. The setup's folder limit (K2_FOLDER_LIMIT in
// installer/) keeps the game's paths plain for the other tools that open them, not for this writer.
constexpr size_t kCrashPathChars = 32768;
constexpr size_t kCrashNameChars = 64;
// A report's path with room for a suffix (".tmp", a file name after the folder).
constexpr size_t kCrashScratchChars = kCrashPathChars + 64;
// A report's file name: the program, "-YYYYMMDD-HHMMSS-", the process id, "-<n>" and ".dmp.tmp".
constexpr size_t kCrashFileNameChars = kCrashNameChars + 48;
constexpr int kCrashKeepMost = 100;

// "\\?\C:\..." for a full path and "\\?\UNC\server\..." for a share, so that a path of any length
// can be opened, with back-slashes for its slashes (the system takes a long path's text as it
// stands); a path that has the prefix already, or is not full, stays as it is. False when it does
// not fit in `size` characters with its terminator: `out` then holds what fits.
bool ToLongPath(const wchar_t* path, wchar_t* out, size_t size);

// A path as the player reads it: without the "\\?\" in front of a drive's path.
const wchar_t* CrashDisplayPath(const wchar_t* path);

// A report's file as the trimming sees it: when it was last written (in the file system's 100 ns
// units) and its name.
struct CrashFileAge {
    unsigned long long written;
    const wchar_t* name;
};

// By time, and between two of the same time by name: a dump's name orders the reports of one
// second.
bool IsOlder(const CrashFileAge& file, const CrashFileAge& than);

// The newest dumps of the folder, as many as it keeps, gathered as they are found.
class NewestCrashDumps {
public:
    // `keep` is taken within 1 and kCrashKeepMost.
    explicit NewestCrashDumps(int keep);
    void Add(const CrashFileAge& dump);
    // The oldest dump kept once the folder holds as many as it keeps, which every older dump
    // follows out; a null name while every dump stays.
    CrashFileAge OldestKept() const;

private:
    struct Kept {
        unsigned long long written;
        wchar_t name[kCrashFileNameChars];
    };
    Kept newest_[kCrashKeepMost];  // newest first
    int keep_;
    int count_ = 0;
};

// Whether a text goes: judged by its dump where there is one (the text is written before it), and
// by its own time where no dump was written.
bool IsTextTrimmed(const CrashFileAge& text, const CrashFileAge* dump,
                   const CrashFileAge& oldestKept);

}  // namespace LogManager::internal
