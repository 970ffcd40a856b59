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
std::string ExtractFileDir(const std::string& path);
std::wstring ExtractFileDir(const std::wstring& path);
// False only when the shell reports E_FAIL; out is then left as it was.
bool GetDocumentsFolder(std::string& out);
bool GetDocumentsFolder(std::wstring& out);
bool GetProfileFolderName(std::string& out);
bool GetProfileFolderName(std::wstring& out);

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

// File existence, attributes and times.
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
