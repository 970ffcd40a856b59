#include "logmanager/Indent.h"

#include <string>

namespace {

int indentLevel = 0;
std::string indentText;

}  // namespace

void IncreaseIndent() {
    ++indentLevel;
    indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
}

void DecreaseIndent() {
    if (--indentLevel > 0) {
        indentText.assign(4 * static_cast<size_t>(indentLevel), ' ');
    } else {
        indentLevel = 0;
        indentText.clear();
    }
}

const char* GetIndent() { return indentText.c_str(); }
