#include <cerrno>
#include <string>

#include "Std/FileUtils.h"
#include "Std/Win32Chars.h"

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
bool CreateAndEnter(const Char* path) {
    if (!path) return true;
    for (const Char* read = path; *read;) {
        if (IsPathSeparator(*read)) {
            ++read;
            continue;
        }
        const Char* end = read;
        while (*end && !IsPathSeparator(*end)) ++end;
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

}  // namespace FileUtils
