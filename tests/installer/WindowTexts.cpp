// Prints the controls of the visible top-level window whose title begins with the text given, as
// a test reads a page of the setup: "title|<title>", then one line per visible control,
// "<class>|<check>|<text>", where <check> is 1 or 0 for a check box and - for anything else.
// Exits 1 when there is no such window. The lines are UTF-8.
#include <cstdio>
#include <cwchar>
#include <string>

#include "Std/Platform.h"

namespace {

struct Search {
    const wchar_t* prefix;
    HWND found;
};

// WM_GETTEXT, since GetWindowText does not ask another process's controls for their text.
std::wstring Text(HWND window) {
    wchar_t text[1024] = L"";
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 5000, &length);
    return text;
}

void Print(const std::wstring& line) {
    std::string bytes(line.size() * 4 + 1, '\0');
    int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr);
    if (size > 0) std::printf("%s\n", bytes.c_str());
}

BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    std::wstring title = Text(window);
    if (::IsWindowVisible(window) &&
        !title.compare(0, std::wcslen(search->prefix), search->prefix)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK PrintControl(HWND window, LPARAM) {
    if (!::IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = L"";
    ::GetClassNameW(window, name, 64);
    std::wstring check = L"-";
    LONG style = ::GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
    if (!::_wcsicmp(name, L"Button") && (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX)) {
        check = ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"1" : L"0";
    }
    std::wstring text = Text(window);
    for (auto& c : text) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    Print(std::wstring(name) + L"|" + check + L"|" + text);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    Search search = {argv[1], nullptr};
    ::EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 1;
    Print(L"title|" + Text(search.found));
    ::EnumChildWindows(search.found, PrintControl, 0);
    return 0;
}
