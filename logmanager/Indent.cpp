#include <string>

#include "logmanager/internal/SharedDiagnostics.h"

namespace {

int indentLevel = 0;
std::string indentText;

}  // namespace

void LogManager::internal::OwnIncreaseIndent() {
    ++indentLevel;
    indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
}

void LogManager::internal::OwnDecreaseIndent() {
    if (--indentLevel > 0) {
        indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
    } else {
        indentLevel = 0;
        indentText.clear();
    }
}

const char* LogManager::internal::OwnIndent() { return indentText.c_str(); }
