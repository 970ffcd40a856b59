// File existence, attributes and times.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

struct _FILETIME;
typedef struct _FILETIME FILETIME;

namespace FileUtils {

// Plain paths reach as far as MAX_PATH (260 UTF-16 units, a narrow one counted after its
// conversion) in both widths, as Windows' calls do for a program that does not opt into long
// paths: a longer one answers as a missing file does, and OpenFileForRead sets
// ERROR_FILENAME_EXCED_RANGE. The wide forms also take an extended-length path ("\\?\" and a full
// path), which Windows' wide calls accept up to 32,767 units and the narrow ones never do.
bool MatchExists(const char* name);
bool MatchExists(const wchar_t* name);
bool MatchExists(const std::string& name);
bool MatchExists(const std::wstring& name);
bool IsDirectory(const char* path);
bool IsDirectory(const wchar_t* path);
bool IsDirectory(const std::string& path);
bool IsDirectory(const std::wstring& path);
// An open handle for reading (INVALID_HANDLE_VALUE on failure); the caller closes it.
void* OpenFileForRead(const char* path);
void* OpenFileForRead(const wchar_t* path);
bool GetFileWriteTime(const char* path, FILETIME* time);
// 1 when a was written later than b, 0 when at the same time, -1 when earlier; a file whose time
// cannot be read counts as later than any other.
int CompareFileTimes(const char* a, const char* b);
int CompareFileTimes(const wchar_t* a, const wchar_t* b);

}  // namespace FileUtils
