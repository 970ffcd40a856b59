// The narrow ("A") and wide ("W") platform calls by character type, so that FileUtils is written
// once over the character type; every difference between the widths shows here.
#pragma once

#include <direct.h>
#include <string.h>
#include <wchar.h>

#include "Std/Platform.h"

namespace FileUtils::Win32 {

template <typename Char>
struct Calls;

// The code page the narrow file calls read and write names in.
inline UINT FileCodePage() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

template <>
struct Calls<char> {
    // The narrow calls convert the text before they act, so limits count UTF-16 units; a text
    // never has more of them than bytes.
    static size_t Utf16Length(const char* text) {
        size_t length = ::strlen(text);
        if (length < MAX_PATH) return length;
        int units =
            ::MultiByteToWideChar(FileCodePage(), 0, text, static_cast<int>(length), nullptr, 0);
        return units > 0 ? static_cast<size_t>(units) : length;
    }
    static DWORD ModuleFileName(char* buffer, DWORD size) {
        return ::GetModuleFileNameA(::GetModuleHandleA(nullptr), buffer, size);
    }
    static HRESULT FolderPath(int csidl, char* buffer) {
        return ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    }
    static int MakeDirectory(const char* path) { return ::_mkdir(path); }
    static BOOL CreateFolder(const char* path) { return ::CreateDirectoryA(path, nullptr); }
    static BOOL ChangeDirectory(const char* path) { return ::SetCurrentDirectoryA(path); }
    static DWORD CurrentDirectory(DWORD length, char* buffer) {
        return ::GetCurrentDirectoryA(length, buffer);
    }
    using FindData = WIN32_FIND_DATAA;
    static HANDLE FindFirst(const char* pattern, FindData* data) {
        return ::FindFirstFileA(pattern, data);
    }
    static BOOL FindNext(HANDLE search, FindData* data) { return ::FindNextFileA(search, data); }
    static DWORD Attributes(const char* path) { return ::GetFileAttributesA(path); }
    static HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags) {
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
};

template <>
struct Calls<wchar_t> {
    static size_t Utf16Length(const wchar_t* text) { return ::wcslen(text); }
    // The module handle comes from the narrow call in both widths.
    static DWORD ModuleFileName(wchar_t* buffer, DWORD size) {
        return ::GetModuleFileNameW(::GetModuleHandleA(nullptr), buffer, size);
    }
    static HRESULT FolderPath(int csidl, wchar_t* buffer) {
        return ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    }
    static int MakeDirectory(const wchar_t* path) { return ::_wmkdir(path); }
    static BOOL CreateFolder(const wchar_t* path) { return ::CreateDirectoryW(path, nullptr); }
    static BOOL ChangeDirectory(const wchar_t* path) { return ::SetCurrentDirectoryW(path); }
    static DWORD CurrentDirectory(DWORD length, wchar_t* buffer) {
        return ::GetCurrentDirectoryW(length, buffer);
    }
    using FindData = WIN32_FIND_DATAW;
    static HANDLE FindFirst(const wchar_t* pattern, FindData* data) {
        return ::FindFirstFileW(pattern, data);
    }
    static BOOL FindNext(HANDLE search, FindData* data) { return ::FindNextFileW(search, data); }
    static DWORD Attributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
    static HANDLE OpenFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags) {
        return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
};

// Paths reach as far as MAX_PATH allows (259 units and the final NUL) in both widths alike:
// Windows' calls stop there, while Wine stops only its narrow calls and lets the wide ones go on.
template <typename Char>
bool WithinPathLimit(const Char* path) {
    return Calls<Char>::Utf16Length(path) < MAX_PATH;
}

}  // namespace FileUtils::Win32
