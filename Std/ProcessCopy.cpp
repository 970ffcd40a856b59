#include "Std/internal/ProcessCopy.h"

#include "Std/Platform.h"

#include "Std/internal/ModuleImage.h"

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

ModuleRange ThisModule() { return ImageHolding(reinterpret_cast<const void*>(&ThisModule)); }

}  // namespace StdLib::internal
