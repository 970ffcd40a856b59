#include "Std/Directories.h"

#include <cerrno>
#include <string>

#include "Std/PathChars.h"
#include "Std/internal/FolderChain.h"
#include "Std/internal/Win32Chars.h"

namespace FileUtils {
namespace {

constexpr DWORD kSavedDirectorySize = MAX_PATH;

template <typename Char>
bool EnterComponent(const Char* begin, const Char* end) {
    std::basic_string<Char> component(begin, end);
    if (component.size() == 2 && component[1] == Char(':')) {
        const Char root[] = {component[0], Char(':'), Char('/'), Char(0)};
        return Win32::Calls<Char>::ChangeDirectory(root) != 0;
    }
    if (Win32::Calls<Char>::MakeDirectory(component.c_str()) != 0 && errno != EEXIST) return false;
    return Win32::Calls<Char>::ChangeDirectory(component.c_str()) != 0;
}

template <typename Char>
const Char* ComponentEnd(const Char* read) {
    while (*read && !IsPathSeparator(*read)) ++read;
    return read;
}

// A network root ("\\server\share\") names no folders to create: it is entered as a whole. The
// prefix of a long or device path ("\\?\", "\\.\") is passed over, so that the drive behind
// it counts as a drive. Returns where the walk goes on, or null when the root cannot be entered.
template <typename Char>
const Char* EnterRoot(const Char* path) {
    if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return path;
    const Char* read = path + 2;
    if ((read[0] == Char('?') || read[0] == Char('.')) && IsPathSeparator(read[1])) {
        read += 2;
        bool network = (read[0] | 0x20) == 'u' && (read[1] | 0x20) == 'n' &&
                       (read[2] | 0x20) == 'c' && IsPathSeparator(read[3]);
        if (!network) return read;
        read += 4;
    }
    const Char* end = ComponentEnd(read);   // the server
    if (end == read) return read;           // no server named: nothing but separators so far
    if (*end) end = ComponentEnd(end + 1);  // its share
    std::basic_string<Char> root(path, end);
    root += Char('\\');
    return Win32::Calls<Char>::ChangeDirectory(root.c_str()) ? end : nullptr;
}

template <typename Char>
bool CreateAndEnter(const Char* path) {
    if (!path) return true;
    const Char* start = EnterRoot(path);
    if (!start) return false;
    for (const Char* read = start; *read;) {
        if (IsPathSeparator(*read)) {
            ++read;
            continue;
        }
        const Char* end = ComponentEnd(read);
        if (!EnterComponent(read, end)) return false;
        read = end;
    }
    return true;
}

template <typename Char>
bool CreateKeepingCurrentDirectory(const Char* path) {
    Char saved[kSavedDirectorySize] = {};
    DWORD length = Win32::Calls<Char>::CurrentDirectory(kSavedDirectorySize, saved);
    // A current directory longer than the saved buffer is kept in a larger one, so that it can be
    // restored too; one that cannot be read at all is not restored.
    std::basic_string<Char> longer;
    if (length >= kSavedDirectorySize) {
        longer.resize(length);
        length = Win32::Calls<Char>::CurrentDirectory(length, longer.data());
        longer.resize(length);
    }
    bool created = CreateAndEnter(path);
    if (length > 0) Win32::Calls<Char>::ChangeDirectory(longer.empty() ? saved : longer.c_str());
    return created;
}

// Where the folders that may be created begin: after "C:\\", after "\\\\server\\share\\" (and so
// after a long path's "\\\\?\\C:\\").
template <typename Char>
size_t RootLength(const Char* path, size_t length) {
    if (length >= 2 && path[1] == Char(':')) return length > 2 ? 3 : 2;
    if (length < 2 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
    size_t at = 2;
    for (int part = 0; part < 2 && at < length; ++part) {
        while (at < length && !IsPathSeparator(path[at])) ++at;
        ++at;
    }
    return at;
}

// Each folder is made by the text up to its end, cut there for the call and put back after it;
// nothing is allocated, so that a crash report can make its folder.
template <typename Char>
unsigned long CreateChain(Char* folder) {
    if (!folder || !folder[0]) return ERROR_PATH_NOT_FOUND;
    size_t length = 0;
    while (folder[length]) ++length;
    DWORD failure = ERROR_PATH_NOT_FOUND;
    for (size_t at = RootLength(folder, length); at <= length; ++at) {
        bool ends = at == length || IsPathSeparator(folder[at]);
        if (!ends || at == 0 || IsPathSeparator(folder[at - 1])) continue;
        Char cut = folder[at];
        folder[at] = Char(0);
        if (!Win32::Calls<Char>::CreateFolder(folder) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            failure = ::GetLastError();
        folder[at] = cut;
    }
    DWORD attributes = Win32::Calls<Char>::Attributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_FILE_EXISTS;
}

template <typename Char>
unsigned long CreateChainOfCopy(const Char* path) {
    std::basic_string<Char> copy = path ? path : PathChars<Char>::Empty;
    return CreateChain(copy.data());
}

}  // namespace

int MkDir(const char* path) { return Win32::Calls<char>::MakeDirectory(path); }
int MkDir(const wchar_t* path) { return Win32::Calls<wchar_t>::MakeDirectory(path); }
int SetCurrentDir(const char* path) { return Win32::Calls<char>::ChangeDirectory(path); }
int SetCurrentDir(const wchar_t* path) { return Win32::Calls<wchar_t>::ChangeDirectory(path); }
unsigned long GetCurrentDir(unsigned long length, char* buffer) {
    return Win32::Calls<char>::CurrentDirectory(length, buffer);
}
unsigned long GetCurrentDir(unsigned long length, wchar_t* buffer) {
    return Win32::Calls<wchar_t>::CurrentDirectory(length, buffer);
}

bool CreateAndEnterDirectories(const char* path) { return CreateAndEnter(path); }
bool CreateAndEnterDirectories(const wchar_t* path) { return CreateAndEnter(path); }
bool CreateDirectories(const char* path) { return CreateKeepingCurrentDirectory(path); }
bool CreateDirectories(const wchar_t* path) { return CreateKeepingCurrentDirectory(path); }
bool CreateDirectories(const std::string& path) { return CreateDirectories(path.c_str()); }
bool CreateDirectories(const std::wstring& path) { return CreateDirectories(path.c_str()); }
unsigned long CreateFolderChain(const char* path) { return CreateChainOfCopy(path); }
unsigned long CreateFolderChain(const wchar_t* path) { return CreateChainOfCopy(path); }
unsigned long internal::CreateFolderChainInPlace(wchar_t* path) { return CreateChain(path); }

}  // namespace FileUtils
