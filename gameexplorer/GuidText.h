#pragma once

#include <string>

#include "Std/Platform.h"

namespace GameExplorer {

// The braced upper-case text that StringFromGUID2 writes.
std::wstring GuidText(const GUID& guid);
// Narrow text of the system code page, whole, for the wide operations; null gives empty text.
std::wstring FromAnsi(const char* text);

}  // namespace GameExplorer
