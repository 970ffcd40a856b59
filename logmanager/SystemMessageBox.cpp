#include "logmanager/internal/SystemMessageBox.h"

#include "Std/Platform.h"

namespace LogManager::internal {

int SystemMessageBox(const char* text, const char* caption, unsigned type) {
    return ::MessageBoxA(nullptr, text, caption, type);
}
int SystemMessageBox(const wchar_t* text, const wchar_t* caption, unsigned type) {
    return ::MessageBoxW(nullptr, text, caption, type);
}

}  // namespace LogManager::internal
