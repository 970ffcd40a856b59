// Tells who started a running program and with what rights: for the first process of the given
// file name, prints "pid <its id>", "parent <the parent's id> <its file name, or - when it has
// ended>" and "elevated 0|1" (the token's TokenElevation).
#include <cstdio>
#include <string>

#include "Std/Platform.h"

#include "Std/Scoped.h"

// The tool help declarations need <windows.h> before them.
#include <tlhelp32.h>

namespace {

std::wstring NameOf(DWORD id, const PROCESSENTRY32W* all, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (all[i].th32ProcessID == id) return all[i].szExeFile;
    }
    return L"-";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    Scoped::FileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 1;
    static PROCESSENTRY32W all[1024];
    size_t count = 0;
    all[0].dwSize = sizeof(all[0]);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &all[0]); more && count < 1023;
         more = ::Process32NextW(snapshot.Get(), &all[count])) {
        all[++count].dwSize = sizeof(all[0]);
    }
    for (size_t i = 0; i < count; ++i) {
        if (_wcsicmp(all[i].szExeFile, argv[1]) != 0) continue;
        std::printf("pid %lu\nparent %lu %ls\n", all[i].th32ProcessID, all[i].th32ParentProcessID,
                    NameOf(all[i].th32ParentProcessID, all, count).c_str());
        Scoped::KernelHandle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, all[i].th32ProcessID));
        HANDLE token = nullptr;
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        if (!process || !::OpenProcessToken(process.Get(), TOKEN_QUERY, &token)) return 1;
        Scoped::KernelHandle owned(token);
        if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)) {
            return 1;
        }
        std::printf("elevated %lu\n", elevation.TokenIsElevated);
        return 0;
    }
    std::printf("not running\n");
    return 1;
}
