// File search: thin search wrappers, a depth-limited walk with a visitor, and listings by filter.
#pragma once

#include <string>
#include <vector>

#include "Std/Platform.h"

namespace FileUtils {

HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* data);
HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNext(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* data);

class IFileVisitor {
public:
    virtual void OnFile(const std::string& path) = 0;

protected:
    ~IFileVisitor() = default;
};

class IFileVisitorW {
public:
    virtual void OnFile(const std::wstring& path) = 0;

protected:
    ~IFileVisitorW() = default;
};

// Hands every file up to depth folder levels below folder to the visitor; true when the start
// folder was listed to its end.
bool EnumerateFiles(const std::string& folder, IFileVisitor* visitor, int depth);
bool EnumerateFiles(const std::wstring& folder, IFileVisitorW* visitor, int depth);

// Lists the files (or folders) whose names match filter, as paths relative to folder. Note the
// sense of the result: false when the start folder was listed to its end, true otherwise.
bool ListFiles(const std::string& folder, const std::string& filter, std::vector<std::string>& list,
               bool recurse);
bool ListFolders(const std::string& folder, const std::string& filter,
                 std::vector<std::string>& list, bool recurse);

}  // namespace FileUtils
