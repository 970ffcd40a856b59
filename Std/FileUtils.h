// File utilities: module and user-folder paths, path text, directories, file tests and search.
#pragma once

#include <string>

#include "Std/PathChars.h"

struct _FILETIME;
typedef struct _FILETIME FILETIME;

namespace FileUtils {

// Module and user-folder paths.
std::string GetExePath();
std::wstring GetExePathW();
std::string GetExeDir();
std::wstring GetExeDirW();
// False only when the shell reports E_FAIL; out is then left as it was.
bool GetDocumentsFolder(std::string& out);
bool GetDocumentsFolder(std::wstring& out);
bool GetProfileFolderName(std::string& out);
bool GetProfileFolderName(std::wstring& out);

// Path text. The folder part is the text before the last separator (empty without one).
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

// The C runtime's text primitives by character type (ordinal -1/0/1, ASCII case-insensitive).
int StrCmp(const char* a, const char* b);
int StrCmp(const wchar_t* a, const wchar_t* b);
int StrICmp(const char* a, const char* b);
int StrICmp(const wchar_t* a, const wchar_t* b);
size_t StrLen(const char* s);
size_t StrLen(const wchar_t* s);

// Directory creation. MkDir is _mkdir / _wmkdir (0, or -1 with errno); SetCurrentDir and
// GetCurrentDir are SetCurrentDirectory and GetCurrentDirectory.
int MkDir(const char* path);
int MkDir(const wchar_t* path);
int SetCurrentDir(const char* path);
int SetCurrentDir(const wchar_t* path);
unsigned long GetCurrentDir(unsigned long length, char* buffer);
unsigned long GetCurrentDir(unsigned long length, wchar_t* buffer);
// Creates each missing component and enters it; leaves the current directory where it stopped.
bool CreateAndEnterDirectories(const char* path);
bool CreateAndEnterDirectories(const wchar_t* path);
// The same, with the current directory put back on every outcome.
bool CreateDirectories(const char* path);
bool CreateDirectories(const wchar_t* path);
bool CreateDirectories(const std::string& path);
bool CreateDirectories(const std::wstring& path);

// File existence, attributes and times. One rule for long paths in both widths: a path of
// MAX_PATH (260) UTF-16 units or more, a narrow one counted after its conversion, is one these
// tests cannot reach. It answers as a missing file does, and OpenFileForRead sets
// ERROR_FILENAME_EXCED_RANGE. Windows' own calls stop there; under Wine only the narrow ones do.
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
