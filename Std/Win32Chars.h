// The narrow ("A") and wide ("W") platform calls by character type, so that FileUtils is written
// once over the character type; every difference between the widths shows here.
#pragma once

#include "Std/Platform.h"

namespace FileUtils::Win32 {

template <typename Char>
struct Calls;

template <>
struct Calls<char> {
    static DWORD ModuleFileName(char* buffer, DWORD size) {
        return ::GetModuleFileNameA(::GetModuleHandleA(nullptr), buffer, size);
    }
    static HRESULT FolderPath(int csidl, char* buffer) {
        return ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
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
};

}  // namespace FileUtils::Win32
