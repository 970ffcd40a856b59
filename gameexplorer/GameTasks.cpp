#include "gameexplorer/GameTasks.h"

#include <cwchar>
#include <string>
#include <vector>

#include "Std/Directories.h"
#include "Std/internal/SystemFunctions.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/TaskName.h"
#include "gameexplorer/internal/AnsiText.h"
#include "gameexplorer/internal/ComObjects.h"

namespace {

constexpr size_t kPathSize = 512;

HRESULT TaskPath(wchar_t (&path)[kPathSize], const wchar_t* base, const std::wstring& guid,
                 BOOL supportTask, int taskNumber) {
    return ::StringCchPrintfW(path, kPathSize, L"%s\\Microsoft\\Windows\\GameExplorer\\%s\\%s\\%d",
                              base, guid.c_str(), supportTask ? L"SupportTasks" : L"PlayTasks",
                              taskNumber);
}

bool SamePath(const wchar_t* a, const wchar_t* b) { return ::lstrcmpiW(a, b) == 0; }

// Target, arguments and working folder. SetPath reports success also for a target it refused (an
// empty or over-long text, a quote) or did not keep as given (Wine keeps an ANSI path, with "?"
// for what the code page lacks), so the target is read back: a link must start what was asked.
HRESULT PrepareLink(IShellLinkW* link, const wchar_t* launchPath, const wchar_t* arguments) {
    HRESULT hr = link->SetPath(launchPath);
    if (FAILED(hr)) return hr;
    wchar_t full[kPathSize] = {};
    wchar_t* filePart = nullptr;
    ::GetFullPathNameW(launchPath, kPathSize, full, &filePart);
    wchar_t target[MAX_PATH] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) || !*target ||
        !(SamePath(target, launchPath) || SamePath(target, full))) {
        return E_INVALIDARG;
    }
    if (arguments && FAILED(hr = link->SetArguments(arguments))) return hr;
    if (filePart) *filePart = L'\0';  // the target's folder with its final separator
    return link->SetWorkingDirectory(full);
}

// A web address (a scheme of two or more characters, then a colon; C: is a drive), which an
// Internet shortcut holds, not a shell link.
bool IsWebAddress(const wchar_t* target) {
    auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    size_t scheme = 0;
    while (letter(target[scheme]) ||
           (scheme > 0 && target[scheme] && std::wcschr(L"0123456789+.-", target[scheme]))) {
        ++scheme;
    }
    return scheme >= 2 && target[scheme] == L':';
}

// An Internet shortcut: an INI file whose [InternetShortcut] section holds the address. Only
// printable ASCII is taken, since the file is read in the ANSI code page and a line break would
// add entries.
HRESULT SaveWebShortcut(const wchar_t* address, const wchar_t* path) {
    std::string text = "[InternetShortcut]\r\nURL=";
    for (const wchar_t* c = address; *c; ++c) text += static_cast<char>(*c);
    text += "\r\n";
    Scoped::FileHandle file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return HRESULT_FROM_WIN32(::GetLastError());
    DWORD written = 0;
    if (!::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    return S_OK;
}

bool IsPrintableAscii(const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) {
        if (*c < 0x21 || *c > 0x7E) return false;
    }
    return true;
}

// Saves the link and reads its target back from the file: Wine keeps only an ANSI path there, and
// a target beyond the code page comes back with "?" and would not start. Such a link is deleted
// again and refused.
HRESULT SaveLink(IShellLinkW* link, const wchar_t* linkPath) {
    wchar_t target[MAX_PATH] = {};
    HRESULT hr = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    if (FAILED(hr)) return hr;
    Scoped::ComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = file->Save(linkPath, TRUE);
    if (FAILED(hr)) return hr;
    Scoped::ComPtr<IShellLinkW> saved;
    Scoped::ComPtr<IPersistFile> savedFile;
    wchar_t readBack[MAX_PATH] = {};
    hr = GameExplorer::internal::CreateInprocObject(CLSID_ShellLink, IID_IShellLinkW, saved);
    if (SUCCEEDED(hr)) hr = saved->QueryInterface(IID_IPersistFile, savedFile.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = savedFile->Load(linkPath, STGM_READ);
    if (SUCCEEDED(hr)) hr = saved->GetPath(readBack, MAX_PATH, nullptr, SLGP_RAWPATH);
    if (SUCCEEDED(hr) && !SamePath(readBack, target)) hr = E_INVALIDARG;
    if (FAILED(hr)) {
        savedFile.Reset();
        ::DeleteFileW(linkPath);
    }
    return hr;
}

// The folders that one call creates, removed again, deepest first, unless the call keeps them:
// a task that fails leaves no empty folders behind.
class NewFolders {
public:
    NewFolders() = default;
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;
    ~NewFolders() {
        for (const std::wstring& folder : created_) ::RemoveDirectoryW(folder.c_str());
    }

    HRESULT Create(const std::wstring& path) {
        for (std::wstring folder = path;
             !folder.empty() && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;) {
            created_.push_back(folder);
            size_t separator = folder.find_last_of(L'\\');
            folder.resize(separator == std::wstring::npos ? 0 : separator);
        }
        unsigned long error = FileUtils::CreateFolderChain(path.c_str());
        return error ? HRESULT_FROM_WIN32(error) : S_OK;
    }
    void Keep() { created_.clear(); }

private:
    std::vector<std::wstring> created_;
};

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HRESULT LastError() { return HRESULT_FROM_WIN32(::GetLastError()); }

// A file or folder opened as the entry itself: a junction or a symbolic link is opened as the
// link, not as what it points at.
Scoped::FileHandle OpenEntry(const std::wstring& path, DWORD access) {
    return Scoped::FileHandle(::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// GetFinalPathNameByHandleW and SetFileInformationByHandle came with Vista. Before it, ntdll
// answers the same questions, as those two ask it: the name the entry's object was opened by, and
// the entry's attributes and its deletion on close, in the same structures.
struct BasicInformation {
    LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
    DWORD fileAttributes;
};
struct CountedText {  // UNICODE_STRING
    USHORT length, maximumLength;
    wchar_t* buffer;
};
struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
enum : int { kBasicInfo = 0, kDispositionInfo = 4 };  // FILE_INFO_BY_HANDLE_CLASS
enum : ULONG { kNtBasicInformation = 4, kNtDispositionInformation = 13 };  // FILE_INFORMATION_CLASS
constexpr ULONG kObjectNameInformation = 1;
constexpr DWORD kNameNormalized = 0;  // FILE_NAME_NORMALIZED

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, wchar_t*, DWORD, DWORD);
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
using NtQueryObjectFunction = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using NtSetInformationFunction = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);
using StatusToErrorFunction = ULONG(WINAPI*)(LONG);

using StdLib::internal::SystemFunction;

std::wstring FinalPath(HANDLE entry) {
    if (auto finalPath =
            SystemFunction<FinalPathFunction>(L"kernel32.dll", "GetFinalPathNameByHandleW")) {
        wchar_t path[kPathSize + 8] = {};
        DWORD length = finalPath(entry, path, kPathSize + 8, kNameNormalized);
        return length > 0 && length < kPathSize + 8 ? std::wstring(path, length) : std::wstring();
    }
    auto queryObject = SystemFunction<NtQueryObjectFunction>(L"ntdll.dll", "NtQueryObject");
    // An OBJECT_NAME_INFORMATION: the name's counted text, then its characters.
    alignas(CountedText) BYTE name[sizeof(CountedText) + (kPathSize + 8) * sizeof(wchar_t)];
    ULONG returned = 0;
    if (!queryObject ||
        queryObject(entry, kObjectNameInformation, name, sizeof(name), &returned) < 0)
        return {};
    const auto* text = reinterpret_cast<const CountedText*>(name);
    return std::wstring(text->buffer, text->length / sizeof(wchar_t));
}

BOOL SetEntryInformation(HANDLE entry, int kind, void* information, DWORD size) {
    if (auto set =
            SystemFunction<SetInformationFunction>(L"kernel32.dll", "SetFileInformationByHandle")) {
        return set(entry, kind, information, size);
    }
    auto ntSet = SystemFunction<NtSetInformationFunction>(L"ntdll.dll", "NtSetInformationFile");
    auto toError = SystemFunction<StatusToErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError");
    if (!ntSet || !toError) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    IoStatus status = {};
    LONG result = ntSet(entry, &status, information, size,
                        kind == kBasicInfo ? kNtBasicInformation : kNtDispositionInformation);
    if (result >= 0) return TRUE;
    ::SetLastError(toError(result));
    return FALSE;
}

// Whether the opened entry is the one named name in the folder whose final path is given. Wine
// opens what a Unix symlink points at whatever the flags, and reports a link to a file as a plain
// file: the entry's final path then lies elsewhere.
bool LiesIn(HANDLE entry, const std::wstring& folderFinal, const wchar_t* name) {
    std::wstring final = FinalPath(entry);
    return !final.empty() && !folderFinal.empty() &&
           ::lstrcmpiW(final.c_str(), (folderFinal + L"\\" + name).c_str()) == 0;
}

// Deletes the opened entry itself, when it is closed: a link goes without what it points at.
HRESULT DeleteOnClose(HANDLE entry, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        BasicInformation basic = {};
        basic.fileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetEntryInformation(entry, kBasicInfo, &basic, sizeof(basic));
    }
    BOOLEAN deleteFile = TRUE;  // FILE_DISPOSITION_INFO
    return SetEntryInformation(entry, kDispositionInfo, &deleteFile, sizeof(deleteFile))
               ? S_OK
               : LastError();
}

constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// Removes the entry name of the folder whose path and final path are given, walking the tree
// itself: a link (a junction, a symbolic link) is removed as the link and never entered, and an
// entry that the platform can only open as what it points at stays and is reported, the first
// such path in keptLink. Every entry is tried; the first failure is reported.
HRESULT RemoveEntry(const std::wstring& folder, const std::wstring& folderFinal,
                    const wchar_t* name, std::wstring& keptLink) {
    std::wstring path = folder + L"\\" + name;
    auto kept = [&]() {
        if (keptLink.empty()) keptLink = path;
        return HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE);
    };
    HRESULT result = S_OK;
    {
        // Looked at without the right to delete: Wine lists a folder only while no handle with
        // that right is open on it.
        Scoped::FileHandle entry = OpenEntry(path, FILE_READ_ATTRIBUTES);
        if (!entry.IsValid()) return IsMissing(::GetLastError()) ? S_OK : LastError();
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!::GetFileInformationByHandle(entry.Get(), &information)) return LastError();
        if (!LiesIn(entry.Get(), folderFinal, name)) return kept();
        DWORD attributes = information.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            std::wstring final = FinalPath(entry.Get());
            WIN32_FIND_DATAW found;
            Scoped::FindHandle search(::FindFirstFileW((path + L"\\*").c_str(), &found));
            if (!search.IsValid()) result = LastError();
            for (bool more = search.IsValid(); more; more = ::FindNextFileW(search.Get(), &found)) {
                if (!std::wcscmp(found.cFileName, L".") || !std::wcscmp(found.cFileName, L"..")) {
                    continue;
                }
                HRESULT hr = RemoveEntry(path, final, found.cFileName, keptLink);
                if (SUCCEEDED(result)) result = hr;
            }
        }
    }
    if (FAILED(result)) return result;
    // Opened again to be deleted, and looked at again: it must still be the entry itself.
    Scoped::FileHandle entry = OpenEntry(path, kRemoveAccess);
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!entry.IsValid() || !::GetFileInformationByHandle(entry.Get(), &information)) {
        return LastError();
    }
    if (!LiesIn(entry.Get(), folderFinal, name)) return kept();
    return DeleteOnClose(entry.Get(), information.dwFileAttributes);
}

// Whether the way from the Game Explorer's folder down to the link passes a link of the file
// system, or the link's own name is one: a task made there would land outside the tree.
bool PassesALink(const wchar_t* base, const wchar_t* linkPath) {
    std::wstring path = linkPath;
    size_t separator = std::wcslen(base) + std::wcslen(L"\\Microsoft\\Windows\\GameExplorer");
    std::wstring folder = path.substr(0, separator);
    Scoped::FileHandle opened = OpenEntry(folder, FILE_READ_ATTRIBUTES);
    if (!opened.IsValid()) return false;  // nothing of the tree exists yet
    DWORD first = ::GetFileAttributesW(folder.c_str());
    if (first != INVALID_FILE_ATTRIBUTES && (first & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    std::wstring folderFinal = FinalPath(opened.Get());
    while (separator != std::wstring::npos) {
        size_t next = path.find(L'\\', separator + 1);
        std::wstring name = path.substr(
            separator + 1, next == std::wstring::npos ? std::wstring::npos : next - separator - 1);
        std::wstring entry = path.substr(0, next);
        opened = OpenEntry(entry, FILE_READ_ATTRIBUTES);
        if (!opened.IsValid()) return false;  // the rest is made new
        DWORD attributes = ::GetFileAttributesW(entry.c_str());
        if ((attributes != INVALID_FILE_ATTRIBUTES &&
             (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !LiesIn(opened.Get(), folderFinal, name.c_str())) {
            return true;
        }
        folderFinal = FinalPath(opened.Get());
        separator = next;
    }
    return false;
}

HRESULT DeleteInstanceFolder(const wchar_t* base, const std::wstring& guid,
                             std::wstring& keptLink) {
    wchar_t explorer[kPathSize] = {};
    HRESULT hr =
        ::StringCchPrintfW(explorer, kPathSize, L"%s\\Microsoft\\Windows\\GameExplorer", base);
    if (FAILED(hr)) return hr;
    Scoped::FileHandle folder = OpenEntry(explorer, FILE_READ_ATTRIBUTES);
    if (!folder.IsValid()) return IsMissing(::GetLastError()) ? S_OK : LastError();
    // The instance folder may itself be a link: then only the link goes.
    return RemoveEntry(explorer, FinalPath(folder.Get()), guid.c_str(), keptLink);
}

}  // namespace

HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const wchar_t* taskName, const wchar_t* launchPath,
                       const wchar_t* arguments) {
    // Everything that can be refused is refused before the first folder is made. A link keeps a
    // target shorter than MAX_PATH; Wine's 64-bit shell takes a longer one and cuts it.
    if (!GameExplorer::IsTaskFileName(taskName) || !launchPath || !*launchPath ||
        std::wcslen(launchPath) >= MAX_PATH) {
        return E_INVALIDARG;
    }
    // A target quoted whole, as a command line would have it, is the path inside the quotes.
    std::wstring target = launchPath;
    if (target.size() > 2 && target.front() == L'"' && target.back() == L'"') {
        target = target.substr(1, target.size() - 2);
    }
    bool web = IsWebAddress(target.c_str());
    if (web && (!IsPrintableAscii(target.c_str()) || (arguments && *arguments))) {
        return E_INVALIDARG;
    }
    wchar_t base[MAX_PATH] = {};
    HRESULT hr = ::SHGetFolderPathW(
        nullptr, scope == GIS_CURRENT_USER ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_APPDATA, nullptr,
        SHGFP_TYPE_CURRENT, base);
    if (FAILED(hr)) return hr;  // with no base folder the link would land somewhere else
    wchar_t folder[kPathSize];
    hr = TaskPath(folder, base, GameExplorer::GuidText(instanceGuid), supportTask, taskNumber);
    if (FAILED(hr)) return hr;  // a cut path names another folder
    wchar_t linkPath[kPathSize];
    hr = ::StringCchPrintfW(linkPath, kPathSize, L"%s\\%s.%s", folder, taskName,
                            web ? L"url" : L"lnk");
    if (FAILED(hr)) return hr;
    // RemoveGameTasks could not take a longer one away again.
    if (std::wcslen(linkPath) >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (PassesALink(base, linkPath)) return HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE);

    Scoped::ComInitializer com;
    Scoped::ComPtr<IShellLinkW> link;
    if (!web) {
        hr = GameExplorer::internal::CreateInprocObject(CLSID_ShellLink, IID_IShellLinkW, link);
        if (SUCCEEDED(hr)) hr = PrepareLink(link.Get(), target.c_str(), arguments);
        if (FAILED(hr)) return hr;
    }
    NewFolders folders;
    hr = folders.Create(folder);
    if (SUCCEEDED(hr)) {
        hr = web ? SaveWebShortcut(target.c_str(), linkPath) : SaveLink(link.Get(), linkPath);
    }
    if (SUCCEEDED(hr)) folders.Keep();
    return hr;
}

HRESULT CreateGameTask(GAME_INSTALL_SCOPE scope, const GUID& instanceGuid, BOOL supportTask,
                       int taskNumber, const char* taskName, const char* launchPath,
                       const char* arguments) {
    return CreateGameTask(scope, instanceGuid, supportTask, taskNumber,
                          GameExplorer::internal::FromAnsi(taskName).c_str(),
                          GameExplorer::internal::FromAnsi(launchPath).c_str(),
                          GameExplorer::internal::FromAnsi(arguments).c_str());
}

HRESULT RemoveGameTasksReportingKeptLink(const GUID& instanceGuid, std::wstring& keptLink) {
    keptLink.clear();
    // Both trees must be known before anything is deleted.
    wchar_t bases[2][MAX_PATH] = {};
    const int folders[2] = {CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA};
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = ::SHGetFolderPathW(nullptr, folders[i], nullptr, SHGFP_TYPE_CURRENT, bases[i]);
        if (FAILED(hr)) return hr;
    }
    // A tree that cannot be emptied is reported; the other is emptied all the same.
    std::wstring guid = GameExplorer::GuidText(instanceGuid);
    HRESULT result = S_OK;
    for (const wchar_t* base : bases) {
        HRESULT hr = DeleteInstanceFolder(base, guid, keptLink);
        if (SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT RemoveGameTasks(const GUID& instanceGuid) {
    std::wstring keptLink;
    return RemoveGameTasksReportingKeptLink(instanceGuid, keptLink);
}
