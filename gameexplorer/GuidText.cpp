#include "gameexplorer/GuidText.h"

#include <cwchar>

HRESULT ParseGuidText(const wchar_t* text, GUID* guid) {
    if (!guid) return E_POINTER;
    unsigned int data1 = 0, fields[10] = {};
    int read = text ? std::swscanf(text, L"{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}", &data1,
                                   &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                                   &fields[5], &fields[6], &fields[7], &fields[8], &fields[9])
                    : 0;
    if (read != 11) {
        *guid = GUID_NULL;
        return E_FAIL;
    }
    guid->Data1 = data1;
    guid->Data2 = static_cast<unsigned short>(fields[0]);
    guid->Data3 = static_cast<unsigned short>(fields[1]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<unsigned char>(fields[2 + i]);
    return S_OK;
}

namespace GameExplorer {
namespace {

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

bool IsWholeGuidText(const wchar_t* text) {
    if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return false;
    for (int i = 1; i < 37; ++i) {
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != L'-' : !IsHexDigit(text[i])) return false;
    }
    return true;
}

}  // namespace

bool ReadInstanceGuid(const wchar_t* text, GUID& guid) {
    GUID read;
    if (!IsWholeGuidText(text) || FAILED(ParseGuidText(text, &read))) return false;
    guid = read;
    return true;
}

std::wstring GuidText(const GUID& guid) {
    wchar_t text[128] = {};
    ::StringFromGUID2(guid, text, 128);
    return text;
}

}  // namespace GameExplorer
