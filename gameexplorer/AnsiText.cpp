#include "gameexplorer/internal/AnsiText.h"

#include "Std/Platform.h"

namespace GameExplorer::internal {

std::wstring FromAnsi(const char* text) {
    if (!text || !*text) return std::wstring();
    int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

}  // namespace GameExplorer::internal
