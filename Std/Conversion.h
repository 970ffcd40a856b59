// Code-page conversion through the platform's converters.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

namespace StrUtils {

// A refused conversion gives empty text. CP_THREAD_ACP (3) is the current thread's ANSI code page.
// The conversions' shared scratch buffers expect one thread at a time.
std::wstring ANSIToWide(const std::string& text, unsigned codePage = 3);
std::string WideToANSI(const std::wstring& text, unsigned codePage = 3);

}  // namespace StrUtils
