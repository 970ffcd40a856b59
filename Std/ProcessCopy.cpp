#include "Std/internal/ProcessCopy.h"

#include "Std/Platform.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the module this copy of the library is linked into

namespace StdLib::internal {

bool InExecutable() {
    return reinterpret_cast<HMODULE>(&__ImageBase) == ::GetModuleHandleW(nullptr);
}

namespace {

bool differs = false;
TableField differingField = TableField::kSize;

TableHeader AsCopied(TableHeader header) {
    if (!differs) return header;
    switch (differingField) {
        case TableField::kSize:
            ++header.size;
            break;
        case TableField::kVersion:
            ++header.version;
            break;
        case TableField::kRuntime:
            ++header.runtime;
            break;
        case TableField::kStringSize:
            ++header.stringSize;
            break;
        case TableField::kWideStringSize:
            ++header.wideStringSize;
            break;
    }
    return header;
}

}  // namespace

void DifferInTableField(TableField field) {
    differs = true;
    differingField = field;
}

const void* ExecutableTable(const char* exportName, const TableHeader& header) {
    if (InExecutable()) return nullptr;
    auto get = GetProcAs<const TableHeader* (*)()>(::GetModuleHandleW(nullptr), exportName);
    const TableHeader* found = get ? get() : nullptr;
    TableHeader own = AsCopied(header);
    if (!found || found->size != own.size || found->version != own.version ||
        found->runtime != own.runtime || found->stringSize != own.stringSize ||
        found->wideStringSize != own.wideStringSize) {
        return nullptr;
    }
    return found;
}

ModuleRange ThisModule() {
    // The image's headers, read through the handle the loader gives for an address inside it.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    auto base = reinterpret_cast<const char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {base, headers->OptionalHeader.SizeOfImage};
}

}  // namespace StdLib::internal
