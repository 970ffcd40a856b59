// Path text: folder, file name and extension parts, base paths and separators; and the C
// runtime's text primitives by character type. Portable, no platform headers.
#pragma once

#include "Std/WindowsVersion.h"

#include <cstddef>
#include <string>

#include "Std/PathChars.h"

namespace FileUtils {

// The folder part is the text before the last separator (empty without one).
std::string ExtractFileDir(const std::string& path);
std::wstring ExtractFileDir(const std::wstring& path);
// An extension is the text after the last dot of the file name, the part after the
// last separator: a dot in a folder name starts none.
std::string ExtractFileExt(const std::string& filename);  // asserts below 1024 characters
std::wstring ExtractFileExt(const std::wstring& filename);
std::string ExtractFileExt(const char* filename);
std::string ExtractFileName(const char* path, bool withPath, bool withExt);
std::wstring ExtractFileName(const wchar_t* path, bool withPath, bool withExt);
std::string ExtractFileName(const std::string& path, bool withPath, bool withExt);
std::wstring ExtractFileName(const std::wstring& path, bool withPath, bool withExt);
std::string ExtractFileName(const std::string& path, bool withExt);
std::wstring ExtractFileName(const std::wstring& path, bool withExt);
std::string ChangeFileExt(const char* path, const char* ext);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext);
bool HasFileExt(const char* path, const char* ext);
bool HasFileExt(const wchar_t* path, const wchar_t* ext);
bool HasFileExt(const std::string& path, const std::string& ext);
bool HasFileExt(const std::wstring& path, const std::wstring& ext);
// The path without a leading basePath (separators and ASCII letter case folded), or unchanged.
std::string RemoveBasePath(const char* path, const char* basePath);
std::wstring RemoveBasePath(const wchar_t* path, const wchar_t* basePath);
std::string RemoveBasePath(const std::string& path, const std::string& basePath);
std::wstring RemoveBasePath(const std::wstring& path, const std::wstring& basePath);
// Separators become single back-slashes; optionally the text ends with one.
std::string NormalizePath(const char* path, bool addTrailingSeparator);
std::string NormalizePath(const std::string& path, bool addTrailingSeparator);
std::wstring NormalizePath(const wchar_t* path, bool addTrailingSeparator);
std::wstring NormalizePath(const std::wstring& path, bool addTrailingSeparator);

// True for a path that names its drive ("C:\...") or its server ("\\server\share"), which the
// current folder does not change; false for a null or relative one.
template <typename Char>
bool IsAbsolutePath(const Char* path) {
    if (!path || !path[0]) return false;
    Char first = path[0];
    bool letter =
        (first >= Char('A') && first <= Char('Z')) || (first >= Char('a') && first <= Char('z'));
    return (letter && path[1] == Char(':')) || (IsPathSeparator(first) && IsPathSeparator(path[1]));
}

// The C runtime's text primitives by character type (ordinal -1/0/1, ASCII case-insensitive).
// StrCmp is defined here, inline: <shlwapi.h> makes StrCmp a macro (lstrcmpA, or StrCmpW in a
// Unicode build), and in a game that included it first both this definition and the game's calls
// take the macro's name, so that they still meet.
int OrdinalCompare(const char* a, const char* b);
int OrdinalCompare(const wchar_t* a, const wchar_t* b);
inline int StrCmp(const char* a, const char* b) { return OrdinalCompare(a, b); }
inline int StrCmp(const wchar_t* a, const wchar_t* b) { return OrdinalCompare(a, b); }
int StrICmp(const char* a, const char* b);
int StrICmp(const wchar_t* a, const wchar_t* b);
size_t StrLen(const char* s);
size_t StrLen(const wchar_t* s);

}  // namespace FileUtils
