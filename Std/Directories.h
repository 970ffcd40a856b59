// Directory creation and the current directory.
//
// CreateAndEnterDirectories and CreateDirectories create each component by entering the one
// before it: while they run, the process's current directory moves, and every relative path that
// another thread uses meanwhile resolves against the folders they walk through. Code that may run
// beside other threads creates folders by their absolute paths instead, with CreateFolderChain.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

namespace FileUtils {

// MkDir is _mkdir / _wmkdir (0, or -1 with errno); SetCurrentDir and GetCurrentDir are
// SetCurrentDirectory and GetCurrentDirectory.
int MkDir(const char* path);
int MkDir(const wchar_t* path);
int SetCurrentDir(const char* path);
int SetCurrentDir(const wchar_t* path);
unsigned long GetCurrentDir(unsigned long length, char* buffer);
unsigned long GetCurrentDir(unsigned long length, wchar_t* buffer);
// Creates each missing component and enters it; leaves the current directory where it stopped.
bool CreateAndEnterDirectories(const char* path);
bool CreateAndEnterDirectories(const wchar_t* path);
// The same, with the current directory put back on every outcome (it still moves while they run).
bool CreateDirectories(const char* path);
bool CreateDirectories(const wchar_t* path);
bool CreateDirectories(const std::string& path);
bool CreateDirectories(const std::wstring& path);
// Creates each missing folder of an absolute path ("C:\...", "\\server\share\...") by its
// absolute name, leaving the current directory alone. 0 when the folder exists afterwards, else
// the system's error code: that of the last folder that could not be made, ERROR_FILE_EXISTS when
// a file has the folder's name.
unsigned long CreateFolderChain(const char* path);
unsigned long CreateFolderChain(const wchar_t* path);

}  // namespace FileUtils
