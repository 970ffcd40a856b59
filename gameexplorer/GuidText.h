// An instance GUID as text and back, in the braced form the Game Explorer and the registry use.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

#include "Std/Platform.h"

// Reads a braced GUID text; E_FAIL with an all-zero GUID when it is not one.
HRESULT ParseGuidText(const wchar_t* text, GUID* guid);

namespace GameExplorer {

// The braced upper-case text that StringFromGUID2 writes.
std::wstring GuidText(const GUID& guid);

// Only the whole braced form of 32 hexadecimal digits, in either letter case, with nothing after
// it: ParseGuidText takes short fields and ignores what follows its last one, and a mistyped GUID
// must not name some other instance. Leaves guid as it was when the text is not one.
bool ReadInstanceGuid(const wchar_t* text, GUID& guid);

}  // namespace GameExplorer
