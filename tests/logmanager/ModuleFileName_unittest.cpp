// The name of the module that holds a crash address, with K32GetModuleFileNameExW and with the
// fallback that reads the mapped file's name where Windows lacks it.
#include "logmanager/internal/ModuleFileName.h"

#include <string>

#include <gtest/gtest.h>

#include "Std/internal/SystemFunctions.h"

namespace {

std::wstring FileName(const std::wstring& path) {
    size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

TEST(ModuleFileName, NamesTheModulesFileWithAndWithoutK32GetModuleFileNameExW) {
    for (bool withK32 : {true, false}) {
        SCOPED_TRACE(withK32 ? "K32GetModuleFileNameExW" : "the mapped file's name");
        LogManager::internal::ModuleFileNameFunction moduleFileName = nullptr;
        if (withK32) {
            moduleFileName = LogManager::internal::ChooseModuleFileName();
        } else {
            StdLib::internal::ScopedMissingSystemFunction missing("K32GetModuleFileNameExW");
            moduleFileName = LogManager::internal::ChooseModuleFileName();
        }
        for (HMODULE module : {::GetModuleHandleW(nullptr), ::GetModuleHandleW(L"kernel32.dll")}) {
            wchar_t expected[MAX_PATH] = {};
            ::GetModuleFileNameW(module, expected, MAX_PATH);
            wchar_t path[MAX_PATH] = {};
            ASSERT_GT(moduleFileName(::GetCurrentProcess(), module, path, MAX_PATH), 0u);
            EXPECT_EQ(_wcsicmp(FileName(path).c_str(), FileName(expected).c_str()), 0);
        }
    }
}

}  // namespace
