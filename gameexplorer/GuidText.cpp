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

std::wstring GuidText(const GUID& guid) {
    wchar_t text[128] = {};
    ::StringFromGUID2(guid, text, 128);
    return text;
}

}  // namespace GameExplorer
