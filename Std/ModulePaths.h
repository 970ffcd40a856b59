// The executable's path and folder, and the user's folders.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

namespace FileUtils {

std::string GetExePath();
std::wstring GetExePathW();
std::string GetExeDir();
std::wstring GetExeDirW();
// False only when the shell reports E_FAIL; out is then left as it was.
bool GetDocumentsFolder(std::string& out);
bool GetDocumentsFolder(std::wstring& out);
bool GetProfileFolderName(std::string& out);
bool GetProfileFolderName(std::wstring& out);

}  // namespace FileUtils
