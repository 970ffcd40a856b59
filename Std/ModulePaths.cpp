#include "Std/ModulePaths.h"

#include <algorithm>

#include "Std/PathText.h"
#include "Std/internal/SharedStrings.h"
#include "Std/internal/Win32Chars.h"

namespace FileUtils {
namespace {

constexpr DWORD kModulePathSize = MAX_PATH;
constexpr DWORD kFolderBufferSize = MAX_PATH + 1;

template <typename Char>
std::basic_string<Char> ModulePath() {
    Char buffer[kModulePathSize] = {};
    Win32::Calls<Char>::ModuleFileName(buffer, kModulePathSize);
    // A path of MAX_PATH characters or more comes back cut and, on older systems, unterminated.
    buffer[kModulePathSize - 1] = 0;
    return buffer;
}

template <typename Char>
bool QueryFolder(int csidl, Char* buffer, std::basic_string<Char>& out) {
    std::fill_n(buffer, kFolderBufferSize, Char{});
    if (Win32::Calls<Char>::FolderPath(csidl, buffer) == E_FAIL) return false;
    out = buffer;
    return true;
}

template <typename Char>
bool LastComponent(std::basic_string<Char>& path) {
    size_t pos = path.rfind(PathChars<Char>::BackSlash[0]);
    if (pos != std::basic_string<Char>::npos && pos > 0) path.erase(0, pos + 1);
    return true;
}

}  // namespace

std::string GetExePath() { return ModulePath<char>(); }
std::wstring GetExePathW() { return ModulePath<wchar_t>(); }
std::string GetExeDir() { return ExtractFileDir(GetExePath()); }
std::wstring GetExeDirW() { return ExtractFileDir(GetExePathW()); }

// The narrow twins use a buffer of their own; each wide twin has one process-wide buffer.
bool GetDocumentsFolder(std::string& out) {
    char buffer[kFolderBufferSize];
    return QueryFolder(CSIDL_PERSONAL, buffer, out);
}
bool GetDocumentsFolder(std::wstring& out) {
    return StrUtils::internal::ProcessStrings().documentsFolder(out);
}
bool GetProfileFolderName(std::string& out) {
    char buffer[kFolderBufferSize];
    return QueryFolder(CSIDL_PROFILE, buffer, out) && LastComponent(out);
}
bool GetProfileFolderName(std::wstring& out) {
    return StrUtils::internal::ProcessStrings().profileFolderName(out);
}

}  // namespace FileUtils

namespace StrUtils::internal {

// The wide buffers of the process, queried in the copy that serves it.
bool OwnDocumentsFolder(std::wstring& out) {
    static wchar_t buffer[FileUtils::kFolderBufferSize];
    return FileUtils::QueryFolder(CSIDL_PERSONAL, buffer, out);
}
bool OwnProfileFolderName(std::wstring& out) {
    static wchar_t buffer[FileUtils::kFolderBufferSize];
    return FileUtils::QueryFolder(CSIDL_PROFILE, buffer, out) && FileUtils::LastComponent(out);
}

}  // namespace StrUtils::internal
