#include "Std/internal/ModuleImage.h"

#include <string>

namespace StdLib::internal {
namespace {

// Through the process handle, so that the same reads serve another process, and an address that
// is not mapped there fails rather than faults.
template <typename Header>
bool ReadFrom(HANDLE process, const char* at, Header& header) {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process, at, &header, sizeof(header), &read) &&
           read == sizeof(header);
}

}  // namespace

ModuleRange ImageHolding(const void* address, HANDLE process) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!::VirtualQueryEx(process, address, &region, sizeof(region)) ||
        region.State != MEM_COMMIT || region.Type != MEM_IMAGE || !region.AllocationBase)
        return {};
    auto base = static_cast<const char*>(region.AllocationBase);
    IMAGE_DOS_HEADER dos = {};
    IMAGE_NT_HEADERS headers = {};
    if (!ReadFrom(process, base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        !ReadFrom(process, base + dos.e_lfanew, headers) || headers.Signature != IMAGE_NT_SIGNATURE)
        return {};
    ModuleRange image = {base, headers.OptionalHeader.SizeOfImage};
    return image.Holds(address) ? image : ModuleRange{};
}

HMODULE LoadSystemLibrary(const wchar_t* file) {
    UINT length = ::GetSystemDirectoryW(nullptr, 0);
    if (length == 0) return nullptr;
    std::wstring path(length, L'\0');
    length = ::GetSystemDirectoryW(path.data(), length);
    if (length == 0 || length >= path.size()) return nullptr;
    path.resize(length);
    return ::LoadLibraryW((path + L"\\" + file).c_str());
}

}  // namespace StdLib::internal
