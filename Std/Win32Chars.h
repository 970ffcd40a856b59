// The narrow ("A") and wide ("W") platform calls by character type, so that FileUtils is written
// once over the character type; every difference between the widths shows here.
#pragma once

#include <direct.h>

#include "Std/Platform.h"

namespace FileUtils::Win32 {

// The primary template is declared without a body, so Calls<Char> for a type with no
// specialisation fails to compile. Code templated on Char sees one interface, so a member added to
// one specialisation needs its twin in the other.
template <typename Char>
struct Calls;

template <>
struct Calls<char> {
    // A null module name yields the handle of the process's executable, even when this code runs
    // inside a DLL.
    static DWORD ModuleFileName(char* buffer, DWORD size) {
        return ::GetModuleFileNameA(::GetModuleHandleA(nullptr), buffer, size);
    }
    // The shell call takes no buffer size: the buffer must hold at least MAX_PATH characters.
    static HRESULT FolderPath(int csidl, char* buffer) {
        return ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    }
    // Unlike the BOOL calls here, this gives 0 on success and -1 on failure, which includes a
    // folder that already exists.
    static int MakeDirectory(const char* path) { return ::_mkdir(path); }
    static BOOL ChangeDirectory(const char* path) { return ::SetCurrentDirectoryA(path); }
    // The result has two meanings: for "C:\Game" a buffer of 8 gives 7, the length without the
    // NUL, while a buffer of 7 gives 8, the size needed with it.
    static DWORD CurrentDirectory(DWORD length, char* buffer) {
        return ::GetCurrentDirectoryA(length, buffer);
    }
    using FindData = WIN32_FIND_DATAA;
    // Failure is INVALID_HANDLE_VALUE, not null; a successful search is ended with FindClose.
    static HANDLE FindFirst(const char* pattern, FindData* data) {
        return ::FindFirstFileA(pattern, data);
    }
    static BOOL FindNext(HANDLE search, FindData* data) { return ::FindNextFileA(search, data); }
    static DWORD Attributes(const char* path) { return ::GetFileAttributesA(path); }
    static HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags) {
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
    static BOOL Replace(const char* from, const char* to) {
        return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
    }
};

template <>
struct Calls<wchar_t> {
    // The module handle comes from the narrow call in both widths.
    static DWORD ModuleFileName(wchar_t* buffer, DWORD size) {
        return ::GetModuleFileNameW(::GetModuleHandleA(nullptr), buffer, size);
    }
    static HRESULT FolderPath(int csidl, wchar_t* buffer) {
        return ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    }
    static int MakeDirectory(const wchar_t* path) { return ::_wmkdir(path); }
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
    // Without MOVEFILE_COPY_ALLOWED a file cannot be moved to another volume.
    static BOOL Replace(const wchar_t* from, const wchar_t* to) {
        return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
    }
};

}  // namespace FileUtils::Win32
