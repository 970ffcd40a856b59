#include "gameexplorer/GameTasks.h"

#include <string>
#include <vector>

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

// Target, arguments and working folder. SetPath reports success also for a target it refused (an
// empty or over-long text, a quote), so the target is read back: a link must start something.
HRESULT PrepareLink(IShellLinkW* link, const wchar_t* launchPath, const wchar_t* arguments) {
    HRESULT hr = link->SetPath(launchPath);
    if (FAILED(hr)) return hr;
    wchar_t target[MAX_PATH] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) || !*target) {
        return E_INVALIDARG;
    }
    if (arguments && FAILED(hr = link->SetArguments(arguments))) return hr;
    wchar_t folder[kPathSize] = {};
    wchar_t* filePart = nullptr;
    ::GetFullPathNameW(launchPath, kPathSize, folder, &filePart);
    if (filePart) *filePart = L'\0';  // the target's folder with its final separator
    return link->SetWorkingDirectory(folder);
}

HRESULT SaveLink(IShellLinkW* link, const wchar_t* linkPath) {
    Scoped::ComPtr<IPersistFile> file;
    HRESULT hr = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (FAILED(hr)) return hr;
    return file->Save(linkPath, TRUE);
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
        int error = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
        if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(error);
        return S_OK;
    }
    void Keep() { created_.clear(); }

private:
    std::vector<std::wstring> created_;
};

// SHFileOperationW answers with a system error code or, for some failures, with one of the
// shell's own older codes (0x71 to 0x88, and 0x400 and up), which mean nothing as system errors.
HRESULT FileOperationResult(int result) {
    if (result == 0) return S_OK;
    if ((result >= 0x71 && result <= 0x88) || result >= 0x400) return E_FAIL;
    return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
}

HRESULT DeleteInstanceFolder(const wchar_t* base, const std::wstring& guid) {
    wchar_t folder[kPathSize + 1] = {};  // one more for the list's second terminator
    HRESULT hr = ::StringCchPrintfW(folder, kPathSize, L"%s\\Microsoft\\Windows\\GameExplorer\\%s",
                                    base, guid.c_str());
    if (FAILED(hr)) return hr;
    if (::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return S_OK;
    }
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = folder;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    hr = FileOperationResult(::SHFileOperationW(&operation));
    if (SUCCEEDED(hr) && operation.fAnyOperationsAborted) hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    return hr;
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
    wchar_t base[MAX_PATH] = {};
    HRESULT hr = ::SHGetFolderPathW(
        nullptr, scope == GIS_CURRENT_USER ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_APPDATA, nullptr,
        SHGFP_TYPE_CURRENT, base);
    if (FAILED(hr)) return hr;  // with no base folder the link would land somewhere else
    wchar_t folder[kPathSize];
    hr = TaskPath(folder, base, GameExplorer::GuidText(instanceGuid), supportTask, taskNumber);
    if (FAILED(hr)) return hr;  // a cut path names another folder
    wchar_t linkPath[kPathSize];
    hr = ::StringCchPrintfW(linkPath, kPathSize, L"%s\\%s.lnk", folder, taskName);
    if (FAILED(hr)) return hr;

    Scoped::ComInitializer com;
    Scoped::ComPtr<IShellLinkW> link;
    hr = GameExplorer::internal::CreateInprocObject(CLSID_ShellLink, IID_IShellLinkW, link);
    if (SUCCEEDED(hr)) hr = PrepareLink(link.Get(), launchPath, arguments);
    if (FAILED(hr)) return hr;
    NewFolders folders;
    hr = folders.Create(folder);
    if (SUCCEEDED(hr)) hr = SaveLink(link.Get(), linkPath);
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

HRESULT RemoveGameTasks(const GUID& instanceGuid) {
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
        HRESULT hr = DeleteInstanceFolder(base, guid);
        if (SUCCEEDED(result)) result = hr;
    }
    return result;
}
