// An instance GUID as text and back, in the braced form the Game Explorer and the registry use.
#pragma once

#include <string>

#include "Std/Platform.h"

// Reads a braced GUID text; E_FAIL with an all-zero GUID when it is not one.
HRESULT ParseGuidText(const wchar_t* text, GUID* guid);

namespace GameExplorer {

// The braced upper-case text that StringFromGUID2 writes.
std::wstring GuidText(const GUID& guid);

}  // namespace GameExplorer
