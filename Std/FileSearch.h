// File search: thin search wrappers, a depth-limited walk with a visitor, and listings by filter.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>
#include <vector>

// The platform's find data, declared rather than included: the search needs no <windows.h>.
struct _WIN32_FIND_DATAA;
struct _WIN32_FIND_DATAW;
typedef struct _WIN32_FIND_DATAA WIN32_FIND_DATAA;
typedef struct _WIN32_FIND_DATAW WIN32_FIND_DATAW;

namespace FileUtils {

// FindFirstFile and FindNextFile by character type; a search handle is a HANDLE, a result a BOOL.
void* FindFirst(const char* pattern, WIN32_FIND_DATAA* data);
void* FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* data);
int FindNext(void* search, WIN32_FIND_DATAA* data);
int FindNext(void* search, WIN32_FIND_DATAW* data);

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

// What the walks below hand out. Both widths search with the wide calls; the narrow ones would
// give best-fit look-alikes ("Ā" as "A", which may name another entry) and "?" for what the code
// page lacks. A narrow walk names an entry by its own name when the narrow file calls' code page
// holds it exactly, else by its short (8.3) name when the volume keeps one, else not at all: such
// an entry (a folder with all it holds) is passed over like an unreadable subfolder, and the
// result keeps its sense, since it tells whether the start folder was listed, and every path handed
// out still names the entry it came from. A listing's filter matches an entry's own name, in UTF-16
// for an entry listed by its short name.
// Long paths, one rule in both widths: a folder whose search pattern (the folder, a back-slash and
// "*.*") has MAX_PATH (260) UTF-16 units or more is not searched. As the start folder it fails like
// an unreadable one; as a subfolder it is skipped.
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
