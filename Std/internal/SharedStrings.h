// The string utilities' process-wide state: the empty string, the two shared formatting buffers
// and FormatLock, reached through the copy of the library that serves the process
// (Std/internal/ProcessCopy.h). Portable: the host build serves it from its own copy.
#pragma once

#include <string>

#include "Std/internal/ProcessCopy.h"

namespace StdLib {
template <typename Char, typename String>
class GrowCharBuffer;
}

namespace StrUtils::internal {

struct SharedStrings {
    StdLib::internal::TableHeader header;
    const std::string& (*emptyString)();
    StdLib::GrowCharBuffer<char, std::string>& (*formatBuffer)();
    StdLib::GrowCharBuffer<wchar_t, std::wstring>& (*wideFormatBuffer)();
    void (*lockFormat)();
    void (*unlockFormat)();
};

// This copy's own state, which serves the process when this copy does.
const std::string& OwnEmptyString();
StdLib::GrowCharBuffer<char, std::string>& OwnFormatBuffer();
StdLib::GrowCharBuffer<wchar_t, std::wstring>& OwnWideFormatBuffer();

// The state of the copy that serves the process.
const SharedStrings& ProcessStrings();

}  // namespace StrUtils::internal
