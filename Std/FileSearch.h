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

// How the walks below name what they find. Both widths search with the wide calls. A narrow walk
// names each entry by its own name when the code page of the narrow file calls holds it exactly,
// else by its short (8.3) name when the volume keeps one; an entry it cannot name that way is
// passed over, a folder with everything in it, as an unreadable subfolder is, and the result keeps
// its sense: it tells whether the start folder could be listed, and every name handed out still
// names the very entry it came from. The filter of a listing matches an entry's own name, so an
// entry listed by its short name matches by its own name, compared in UTF-16.
// Long paths, one rule in both widths: a folder whose search pattern (the folder, a back-slash and
// "*.*") has MAX_PATH (260) UTF-16 units or more cannot be searched. A start folder like that fails
// as an unreadable one does; a subfolder like that is skipped.
//
// Hands every file up to depth folder levels below folder to the visitor, entering each subfolder
// when it is met; true when the start folder was listed to its end.
bool EnumerateFiles(const std::string& folder, IFileVisitor* visitor, int depth);
bool EnumerateFiles(const std::wstring& folder, IFileVisitorW* visitor, int depth);

// Lists the files (or folders) whose names match filter, as paths relative to folder. Note the
// sense of the result: false when the start folder was listed to its end, true otherwise.
bool ListFiles(const std::string& folder, const std::string& filter, std::vector<std::string>& list,
               bool recurse);
bool ListFolders(const std::string& folder, const std::string& filter,
                 std::vector<std::string>& list, bool recurse);

}  // namespace FileUtils
