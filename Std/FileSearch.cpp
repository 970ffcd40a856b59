#include "Std/FileSearch.h"

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "Std/StrUtils.h"
#include "Std/Win32Chars.h"

namespace FileUtils {
namespace {

template <typename Char>
using String = std::basic_string<Char>;

template <typename Data>
bool IsFolder(const Data& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder link (a reparse point) can lead back to a folder above it: it is listed but not
// entered, so that no walk goes round in circles.
template <typename Data>
bool MayEnter(const Data& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The folder text with a final back-slash, or empty for the current directory.
template <typename Char>
String<Char> SearchFolder(const String<Char>& folder) {
    const Char backSlash = PathChars<Char>::BackSlash[0];
    String<Char> text = folder;
    if (!text.empty() && text.back() != backSlash) text += backSlash;
    if (text.size() == 1 && text[0] == backSlash) text.clear();
    return text;
}

template <typename Char, typename Visitor>
bool Enumerate(const String<Char>& start, Visitor* visitor, int depth) {
    using Calls = Win32::Calls<Char>;
    String<Char> folder = SearchFolder(start);
    typename Calls::FindData data;
    Scoped::FindHandle search(Calls::FindFirst((folder + PathChars<Char>::Mask).c_str(), &data));
    if (!search) return false;
    do {
        if (!IsFolder(data)) {
            visitor->OnFile(folder + data.cFileName);
        } else if (depth > 0 && StrCmp(data.cFileName, PathChars<Char>::Dot) != 0 &&
                   StrCmp(data.cFileName, PathChars<Char>::DotDot) != 0 && MayEnter(data)) {
            Enumerate<Char>(folder + data.cFileName, visitor, depth - 1);
        }
    } while (Calls::FindNext(search.Get(), &data));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

enum class Mode { Files, Folders };

bool ListEntries(const std::string& start, const std::string& filter,
                 std::vector<std::string>& list, bool recurse, Mode mode,
                 const std::string& prefix) {
    std::string folder = SearchFolder(start);
    WIN32_FIND_DATAA data;
    Scoped::FindHandle search(::FindFirstFileA((folder + PathChars<char>::Mask).c_str(), &data));
    if (!search) return true;
    do {
        if (IsFolder(data)) {
            if (StrICmp(data.cFileName, PathChars<char>::Dot) == 0 ||
                StrICmp(data.cFileName, PathChars<char>::DotDot) == 0) {
                continue;
            }
            if (mode == Mode::Folders && StrUtils::WildcardMatch(data.cFileName, filter.c_str())) {
                list.push_back(prefix + data.cFileName);
            }
            if (recurse && MayEnter(data)) {
                ListEntries(folder + data.cFileName, filter, list, recurse, mode,
                            prefix + data.cFileName + PathChars<char>::BackSlash);
            }
        } else if (mode == Mode::Files && StrUtils::WildcardMatch(data.cFileName, filter.c_str())) {
            list.push_back(prefix + data.cFileName);
        }
    } while (::FindNextFileA(search.Get(), &data));
    return ::GetLastError() != ERROR_NO_MORE_FILES;
}

bool List(const std::string& folder, const std::string& filter, std::vector<std::string>& list,
          bool recurse, Mode mode) {
    list.clear();
    return ListEntries(NormalizePath(folder, true), filter, list, recurse, mode, std::string());
}

}  // namespace

HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* data) {
    return ::FindFirstFileA(pattern, data);
}
HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    return ::FindFirstFileW(pattern, data);
}
BOOL FindNext(HANDLE search, WIN32_FIND_DATAA* data) { return ::FindNextFileA(search, data); }
BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* data) { return ::FindNextFileW(search, data); }

bool EnumerateFiles(const std::string& folder, IFileVisitor* visitor, int depth) {
    return Enumerate<char>(folder, visitor, depth);
}
bool EnumerateFiles(const std::wstring& folder, IFileVisitorW* visitor, int depth) {
    return Enumerate<wchar_t>(folder, visitor, depth);
}

bool ListFiles(const std::string& folder, const std::string& filter, std::vector<std::string>& list,
               bool recurse) {
    return List(folder, filter, list, recurse, Mode::Files);
}
bool ListFolders(const std::string& folder, const std::string& filter,
                 std::vector<std::string>& list, bool recurse) {
    return List(folder, filter, list, recurse, Mode::Folders);
}

}  // namespace FileUtils
