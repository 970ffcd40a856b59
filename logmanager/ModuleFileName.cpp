#include "logmanager/internal/ModuleFileName.h"

#include <cstring>

#include "Std/internal/SystemFunctions.h"

namespace LogManager::internal {
namespace {

struct CountedText {  // UNICODE_STRING
    USHORT length, maximumLength;
    wchar_t* buffer;
};
constexpr ULONG kMappedFileName = 2;  // MemoryMappedFilenameInformation
constexpr size_t kNameChars = 1024;

using QueryMemoryFunction = LONG(WINAPI*)(HANDLE, const void*, ULONG, void*, SIZE_T, SIZE_T*);
QueryMemoryFunction queryMemory = nullptr;

// "\Device\HarddiskVolume1\Games\Game.dll": the file's name as the kernel knows it, whose last
// component is what the report shows.
DWORD WINAPI MappedFileName(HANDLE process, HMODULE module, wchar_t* path, DWORD chars) {
    alignas(CountedText) BYTE name[sizeof(CountedText) + kNameChars * sizeof(wchar_t)];
    SIZE_T returned = 0;
    if (!queryMemory || !chars ||
        queryMemory(process, module, kMappedFileName, name, sizeof(name), &returned) < 0) {
        return 0;
    }
    const auto* text = reinterpret_cast<const CountedText*>(name);
    DWORD length = text->length / sizeof(wchar_t);
    if (length >= chars) length = chars - 1;
    std::memcpy(path, text->buffer, length * sizeof(wchar_t));
    path[length] = L'\0';
    return length;
}

}  // namespace

ModuleFileNameFunction ChooseModuleFileName() {
    using StdLib::internal::SystemFunction;
    if (auto walk =
            SystemFunction<ModuleFileNameFunction>(L"kernel32.dll", "K32GetModuleFileNameExW")) {
        return walk;
    }
    queryMemory = SystemFunction<QueryMemoryFunction>(L"ntdll.dll", "NtQueryVirtualMemory");
    return &MappedFileName;
}

}  // namespace LogManager::internal
