// Which module holds an address, asked of the memory manager rather than the loader.
#include "Std/internal/ModuleImage.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

using StdLib::internal::ImageHolding;
using StdLib::internal::ModuleRange;

// The loader's own answer, for comparison.
ModuleRange LoadersModule(HMODULE module) {
    auto base = reinterpret_cast<const char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {base, headers->OptionalHeader.SizeOfImage};
}

int inData = 0;

TEST(ImageHolding, NamesTheModuleThatHoldsCodeOrDataAndNothingElse) {
    const ModuleRange exe = LoadersModule(::GetModuleHandleW(nullptr));
    const ModuleRange kernel32 = LoadersModule(::GetModuleHandleW(L"kernel32.dll"));
    auto heap = std::make_unique<int>(1);
    int local = 0;
    const char* exeBase = static_cast<const char*>(exe.base);
    struct {
        const char* what;
        const void* address;
        ModuleRange expected;
    } cases[] = {
        {"the test's code", reinterpret_cast<const void*>(&LoadersModule), exe},
        {"the test's data", &inData, exe},
        {"the executable's headers", exe.base, exe},
        {"the executable's last byte", exeBase + exe.size - 1, exe},
        {"a system DLL's code",
         reinterpret_cast<const void*>(
             ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount")),
         kernel32},
        {"the heap", heap.get(), {}},
        {"the stack", &local, {}},
        {"null", nullptr, {}},
    };
    for (const auto& c : cases) {
        ModuleRange found = ImageHolding(c.address);
        EXPECT_EQ(found.base, c.expected.base) << c.what;
        EXPECT_EQ(found.size, c.expected.size) << c.what;
    }
}

}  // namespace
