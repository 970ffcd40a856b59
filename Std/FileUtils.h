// File utilities: module and user-folder paths, path text, directories, file tests and search.
#pragma once

#include <string>

#include "Std/PathChars.h"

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

}  // namespace FileUtils
