#include "logmanager/internal/WatcherIdentity.h"

#include <cwchar>
#include <vector>

#include "Std/Platform.h"

#include "Std/Scoped.h"
#include "Std/internal/ModuleImage.h"

namespace LogManager::internal {
namespace {

// The build's version as the resources write it, "1,0,0,0" (the build defines it).
constexpr WORD kBuildVersion[] = {K2_BUILD_VERSION};
static_assert(sizeof(kBuildVersion) == 4 * sizeof(WORD), "a version has four numbers");

// version.dll's three functions, which every Windows from XP on has; version.dll is not one of the
// libraries the loader always takes from the system folder.
struct VersionLibrary {
    Scoped::Library library;
    DWORD(WINAPI* infoSize)(const wchar_t*, DWORD*) = nullptr;
    BOOL(WINAPI* info)(const wchar_t*, DWORD, DWORD, void*) = nullptr;
    BOOL(WINAPI* query)(const void*, const wchar_t*, void**, UINT*) = nullptr;
};

VersionLibrary LoadVersionLibrary() {
    VersionLibrary version;
    version.library.Reset(StdLib::internal::LoadSystemLibrary(L"version.dll"));
    if (!version.library) return version;
    HMODULE module = version.library.Get();
    version.infoSize = GetProcAs<decltype(version.infoSize)>(module, "GetFileVersionInfoSizeW");
    version.info = GetProcAs<decltype(version.info)>(module, "GetFileVersionInfoW");
    version.query = GetProcAs<decltype(version.query)>(module, "VerQueryValueW");
    return version;
}

// The string `name` of the resource in one of its languages: true when it is `expected`.
bool NamesInAnyLanguage(const VersionLibrary& version, const void* data, const wchar_t* name,
                        const wchar_t* expected) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    if (!version.query(data, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &size))
        return false;
    for (UINT i = 0; i < size / sizeof(Translation); ++i) {
        wchar_t key[64];
        ::StringCchPrintfW(key, ARRAYSIZE(key), L"\\StringFileInfo\\%04x%04x\\%ls",
                           translations[i].language, translations[i].codePage, name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (version.query(data, key, reinterpret_cast<void**>(&value), &chars) && value &&
            std::wcscmp(value, expected) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool IsWatcherOfThisBuild(const wchar_t* path) {
    VersionLibrary version = LoadVersionLibrary();
    if (!version.infoSize || !version.info || !version.query) return false;
    DWORD unused = 0;
    DWORD size = version.infoSize(path, &unused);
    if (size == 0) return false;
    std::vector<unsigned char> data(size);
    if (!version.info(path, 0, size, data.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!version.query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD ||
        fixed->dwFileVersionMS != MAKELONG(kBuildVersion[1], kBuildVersion[0]) ||
        fixed->dwFileVersionLS != MAKELONG(kBuildVersion[3], kBuildVersion[2]))
        return false;
    return NamesInAnyLanguage(version, data.data(), L"InternalName",
                              L"" K2_WATCHER_INTERNAL_NAME) &&
           NamesInAnyLanguage(version, data.data(), L"ProductName", L"" K2_WATCHER_PRODUCT_NAME);
}

}  // namespace LogManager::internal
