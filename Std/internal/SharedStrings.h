// The string and file utilities' process-wide state: the empty string, the two shared formatting
// buffers and FormatLock, the conversion scratch buffers and the wide folder buffers, reached
// through the copy of the library that serves the process (Std/internal/ProcessCopy.h). Portable:
// the host build serves it from its own copy.
#pragma once

#include <string>

#include "Std/internal/ProcessCopy.h"

namespace StdLib {
template <typename Char, typename String>
class GrowCharBuffer;
}

namespace StrUtils::internal {

// Version 2: the conversions and the wide folder queries, which keep their buffers.
constexpr unsigned kSharedStringsVersion = 2;

struct SharedStrings {
    StdLib::internal::TableHeader header;
    const std::string& (*emptyString)();
    StdLib::GrowCharBuffer<char, std::string>& (*formatBuffer)();
    StdLib::GrowCharBuffer<wchar_t, std::wstring>& (*wideFormatBuffer)();
    void (*lockFormat)();
    void (*unlockFormat)();
    std::wstring (*ansiToWide)(const std::string& text, unsigned codePage);
    std::string (*wideToAnsi)(const std::wstring& text, unsigned codePage);
    bool (*documentsFolder)(std::wstring& out);
    bool (*profileFolderName)(std::wstring& out);
};

// This copy's own state, which serves the process when this copy does.
const std::string& OwnEmptyString();
StdLib::GrowCharBuffer<char, std::string>& OwnFormatBuffer();
StdLib::GrowCharBuffer<wchar_t, std::wstring>& OwnWideFormatBuffer();
std::wstring OwnANSIToWide(const std::string& text, unsigned codePage);
std::string OwnWideToANSI(const std::wstring& text, unsigned codePage);
bool OwnDocumentsFolder(std::wstring& out);
bool OwnProfileFolderName(std::wstring& out);

// The state of the copy that serves the process.
const SharedStrings& ProcessStrings();

}  // namespace StrUtils::internal
