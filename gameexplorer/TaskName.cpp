#include "gameexplorer/TaskName.h"

#include <cwchar>
#include <initializer_list>

#include "Std/internal/AsciiCase.h"

namespace GameExplorer {
namespace {

constexpr size_t kLongestComponent = 255;
constexpr size_t kLinkExtension = 4;  // ".lnk"

bool SameAsciiText(const wchar_t* text, size_t length, const wchar_t* upper) {
    if (std::wcslen(upper) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (StrUtils::internal::UpperAscii(text[i]) != upper[i]) return false;
    }
    return true;
}

// The system takes these for devices whatever the extension, and ignores blanks before the dot.
bool IsDeviceName(const wchar_t* name) {
    size_t length = std::wcscspn(name, L".");
    while (length > 0 && name[length - 1] == L' ') --length;
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (SameAsciiText(name, length, device)) return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, and the superscript digits one to three, are all reserved.
    return length == 4 && (SameAsciiText(name, 3, L"COM") || SameAsciiText(name, 3, L"LPT")) &&
           ((name[3] >= L'0' && name[3] <= L'9') || std::wcschr(L"\u00B9\u00B2\u00B3", name[3]));
}

}  // namespace

bool IsTaskFileName(const wchar_t* name) {
    if (!name) return false;
    size_t length = std::wcslen(name);
    if (length == 0 || length + kLinkExtension > kLongestComponent) return false;
    // The system drops a trailing dot or blank, so the link would get another name than asked.
    if (name[length - 1] == L'.' || name[length - 1] == L' ') return false;
    if (std::wcsstr(name, L"..")) return false;
    for (const wchar_t* c = name; *c; ++c) {
        if (*c < 32 || std::wcschr(L"<>:\"/\\|?*", *c)) return false;
    }
    return !IsDeviceName(name);
}

}  // namespace GameExplorer
