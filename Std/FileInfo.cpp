#include "Std/FileInfo.h"

#include "Std/PathChars.h"
#include "Std/Scoped.h"
#include "Std/internal/Win32Chars.h"

namespace FileUtils {
namespace {

// A plain path reaches as far as MAX_PATH allows. The wide calls also take an extended-length path
// ("\\?\" and a full path) of up to 32,767 units, which the narrow calls never do.
bool Reachable(const char* path) { return Win32::WithinPathLimit(path); }
bool Reachable(const wchar_t* path) {
    return ::wcsncmp(path, L"\\\\?\\", 4) == 0 || Win32::WithinPathLimit(path);
}

template <typename Char>
bool AnyMatch(const Char* name) {
    if (!name || !*name || !Reachable(name)) return false;
    typename Win32::Calls<Char>::FindData data;
    return Scoped::FindHandle(Win32::Calls<Char>::FindFirst(name, &data)).IsValid();
}

template <typename Char>
bool NamesDirectory(const Char* path) {
    if (!path || !*path || !Reachable(path)) return false;
    DWORD attributes = Win32::Calls<Char>::Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

template <typename Char>
HANDLE OpenForRead(const Char* path) {
    if (!Reachable(path)) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    return Win32::Calls<Char>::OpenFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

template <typename Char>
bool ReadWriteTime(const Char* path, FILETIME* time) {
    time->dwLowDateTime = 0;
    time->dwHighDateTime = 0;
    Scoped::FileHandle file(OpenForRead(path));
    if (!file) return false;
    return ::GetFileTime(file.Get(), nullptr, nullptr, time) == 1;
}

template <typename Char>
int CompareTimes(const Char* a, const Char* b) {
    FILETIME timeA, timeB;
    bool readA = ReadWriteTime(a ? a : PathChars<Char>::Empty, &timeA);
    bool readB = ReadWriteTime(b ? b : PathChars<Char>::Empty, &timeB);
    if (readA && readB) {
        // Compared, not subtracted: two times 2^63 or more apart overflow a difference.
        auto value = [](const FILETIME& t) {
            return static_cast<long long>(
                (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
        };
        long long valueA = value(timeA), valueB = value(timeB);
        return valueA > valueB ? 1 : valueA < valueB ? -1 : 0;
    }
    return readA ? -1 : readB ? 1 : 0;
}

}  // namespace

bool MatchExists(const char* name) { return AnyMatch(name); }
bool MatchExists(const wchar_t* name) { return AnyMatch(name); }
bool MatchExists(const std::string& name) { return AnyMatch(name.c_str()); }
bool MatchExists(const std::wstring& name) { return AnyMatch(name.c_str()); }
bool IsDirectory(const char* path) { return NamesDirectory(path); }
bool IsDirectory(const wchar_t* path) { return NamesDirectory(path); }
bool IsDirectory(const std::string& path) { return NamesDirectory(path.c_str()); }
bool IsDirectory(const std::wstring& path) { return NamesDirectory(path.c_str()); }
void* OpenFileForRead(const char* path) { return OpenForRead(path); }
void* OpenFileForRead(const wchar_t* path) { return OpenForRead(path); }
bool GetFileWriteTime(const char* path, FILETIME* time) { return ReadWriteTime(path, time); }
int CompareFileTimes(const char* a, const char* b) { return CompareTimes(a, b); }
int CompareFileTimes(const wchar_t* a, const wchar_t* b) { return CompareTimes(a, b); }

}  // namespace FileUtils
