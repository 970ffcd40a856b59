#include "Std/FileSearch.h"

#include <algorithm>

#include "Std/PathText.h"
#include "Std/Scoped.h"
#include "Std/StrUtils.h"
#include "Std/internal/Win32Chars.h"

namespace FileUtils {
namespace {

template <typename Char>
using String = std::basic_string<Char>;

bool IsFolder(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder link (a reparse point) can lead back to a folder above it: it is listed but not
// entered, so that no walk goes round in circles.
bool MayEnter(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::wstring ToWide(const std::string& text) {
    std::wstring wide;
    if (text.empty()) return wide;
    UINT codePage = Win32::FileCodePage();
    int length = static_cast<int>(text.size());
    int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    wide.resize(units > 0 ? units : 0);
    if (units > 0) ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
    return wide;
}

// The narrow text of name, only when the narrow calls read it back as exactly that name: a
// best-fit look-alike ("Ā" as "A") may name another entry, and "?" is a wildcard. ASCII reads back
// as itself in every code page; any other name takes one conversion that refuses look-alikes and
// reports each character it had to replace (UTF-8 has none to replace, only invalid units).
bool ToNarrowExactly(const wchar_t* name, std::string& narrow) {
    size_t length = ::wcslen(name);
    if (std::all_of(name, name + length, [](wchar_t c) { return c < 0x80; })) {
        narrow.assign(name, name + length);
        return true;
    }
    UINT codePage = Win32::FileCodePage() == CP_ACP ? ::GetACP() : ::GetOEMCP();
    bool utf8 = codePage == CP_UTF8;
    char bytes[4 * MAX_PATH];  // a name has at most MAX_PATH units, each at most 3 bytes
    BOOL usedDefault = FALSE;
    // WC_ERR_INVALID_CHARS, not in XP's headers: only Windows 10 has UTF-8 as a code page of files.
    constexpr DWORD kErrorOnInvalidUnits = 0x80;
    int count = ::WideCharToMultiByte(codePage, utf8 ? kErrorOnInvalidUnits : WC_NO_BEST_FIT_CHARS,
                                      name, static_cast<int>(length), bytes, sizeof(bytes), nullptr,
                                      utf8 ? nullptr : &usedDefault);
    if (count <= 0 || usedDefault) return false;
    narrow.assign(bytes, static_cast<size_t>(count));
    return true;
}

// A folder of a walk, as the caller's width names it and as the same text reads in UTF-16 for the
// wide search calls. Both end in a back-slash, or are empty for the current directory.
template <typename Char>
struct Folder {
    String<Char> text;
    std::wstring wide;
};

template <typename Char>
String<Char> WithBackSlash(String<Char> text) {
    const Char backSlash = PathChars<Char>::BackSlash[0];
    if (!text.empty() && text.back() != backSlash) text += backSlash;
    if (text.size() == 1 && text[0] == backSlash) text.clear();
    return text;
}

Folder<char> StartFolder(const std::string& folder) {
    std::string text = WithBackSlash(folder);
    return {text, ToWide(text)};
}
Folder<wchar_t> StartFolder(const std::wstring& folder) {
    std::wstring text = WithBackSlash(folder);
    return {text, text};
}

// One entry of a folder, by the name the caller's width reaches it with.
template <typename Char>
struct Entry {
    String<Char> name;
    const wchar_t* wideName;  // the same name in UTF-16, in the search data
    bool ownName;             // false when the entry is reached by its short name
    const WIN32_FIND_DATAW* data;
};

bool NameEntry(const WIN32_FIND_DATAW& data, Entry<wchar_t>& entry) {
    entry.name = entry.wideName = data.cFileName;
    entry.ownName = true;
    return true;
}

// A name the code page cannot hold exactly falls back to the entry's short name, when the volume
// keeps one; without it the entry cannot be named in narrow text and is passed over.
bool NameEntry(const WIN32_FIND_DATAW& data, Entry<char>& entry) {
    entry.ownName = ToNarrowExactly(data.cFileName, entry.name);
    if (entry.ownName) {
        entry.wideName = data.cFileName;
        return true;
    }
    if (!data.cAlternateFileName[0] || !ToNarrowExactly(data.cAlternateFileName, entry.name)) {
        return false;
    }
    entry.wideName = data.cAlternateFileName;
    return true;
}

template <typename Char>
Folder<Char> Subfolder(const Folder<Char>& folder, const Entry<Char>& entry) {
    return {folder.text + entry.name + PathChars<Char>::BackSlash,
            folder.wide + entry.wideName + PathChars<wchar_t>::BackSlash};
}

// Searches one folder with the wide calls in both widths, and hands each entry that the caller's
// width can name to onEntry, in the order found. True when the folder was listed to its end.
template <typename Char, typename OnEntry>
bool Search(const Folder<Char>& folder, OnEntry&& onEntry) {
    std::wstring pattern = folder.wide + PathChars<wchar_t>::Mask;
    if (!Win32::WithinPathLimit(pattern.c_str())) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    WIN32_FIND_DATAW data;
    Scoped::FindHandle search(Win32::Calls<wchar_t>::FindFirst(pattern.c_str(), &data));
    if (!search) return false;
    do {
        Entry<Char> entry;
        entry.data = &data;
        if (NameEntry(data, entry)) onEntry(entry);
    } while (Win32::Calls<wchar_t>::FindNext(search.Get(), &data));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

template <typename Char, typename Visitor>
bool Enumerate(const Folder<Char>& folder, Visitor* visitor, int depth) {
    return Search(folder, [&](const Entry<Char>& entry) {
        if (!IsFolder(*entry.data)) {
            visitor->OnFile(folder.text + entry.name);
        } else if (depth > 0 && StrCmp(entry.name.c_str(), PathChars<Char>::Dot) != 0 &&
                   StrCmp(entry.name.c_str(), PathChars<Char>::DotDot) != 0 &&
                   MayEnter(*entry.data)) {
            Enumerate(Subfolder(folder, entry), visitor, depth - 1);
        }
    });
}

enum class Mode { Files, Folders };

struct Listing {
    const std::string& filter;
    std::wstring wideFilter;  // for the names the code page cannot hold, matched in UTF-16
    std::vector<std::string>& list;
    bool recurse;
    Mode mode;

    bool Matches(const Entry<char>& entry) const {
        return entry.ownName ? StrUtils::WildcardMatch(entry.name.c_str(), filter.c_str())
                             : StrUtils::WildcardMatch(entry.data->cFileName, wideFilter.c_str());
    }
};

bool ListEntries(const Folder<char>& folder, const Listing& listing, const std::string& prefix) {
    return !Search(folder, [&](const Entry<char>& entry) {
        if (IsFolder(*entry.data)) {
            if (StrICmp(entry.name.c_str(), PathChars<char>::Dot) == 0 ||
                StrICmp(entry.name.c_str(), PathChars<char>::DotDot) == 0) {
                return;
            }
            if (listing.mode == Mode::Folders && listing.Matches(entry)) {
                listing.list.push_back(prefix + entry.name);
            }
            if (listing.recurse && MayEnter(*entry.data)) {
                ListEntries(Subfolder(folder, entry), listing,
                            prefix + entry.name + PathChars<char>::BackSlash);
            }
        } else if (listing.mode == Mode::Files && listing.Matches(entry)) {
            listing.list.push_back(prefix + entry.name);
        }
    });
}

bool List(const std::string& folder, const std::string& filter, std::vector<std::string>& list,
          bool recurse, Mode mode) {
    list.clear();
    Listing listing{filter, ToWide(filter), list, recurse, mode};
    return ListEntries(StartFolder(NormalizePath(folder, true)), listing, std::string());
}

}  // namespace

void* FindFirst(const char* pattern, WIN32_FIND_DATAA* data) {
    return Win32::Calls<char>::FindFirst(pattern, data);
}
void* FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    return Win32::Calls<wchar_t>::FindFirst(pattern, data);
}
int FindNext(void* search, WIN32_FIND_DATAA* data) {
    return Win32::Calls<char>::FindNext(search, data);
}
int FindNext(void* search, WIN32_FIND_DATAW* data) {
    return Win32::Calls<wchar_t>::FindNext(search, data);
}

bool EnumerateFiles(const std::string& folder, IFileVisitor* visitor, int depth) {
    return Enumerate(StartFolder(folder), visitor, depth);
}
bool EnumerateFiles(const std::wstring& folder, IFileVisitorW* visitor, int depth) {
    return Enumerate(StartFolder(folder), visitor, depth);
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
