// Calls of the library's printf-style functions. Each line marked "mismatch" passes an argument
// its format does not take, which the compiler must warn about (a -Wformat warning, or clang's
// refusal of an object passed through "...", or the string form's refusal of one); with RIGHT
// defined, only the right calls are built, which build clean with every format warning on.
#include <string>

#include "Std/StrUtils.h"
#include "logmanager/Assert.h"

void RightCalls(const std::string& text, int number) {
    StrUtils::Format("%s %d", text.c_str(), number);
    StrUtils::Format(text, number, text.c_str());
    AssertFailed("%s, %i", text.c_str(), number);
    ShowMessage("%d", number);
    FatalError("%s", "stop");
}

#ifndef RIGHT
void MismatchedCalls(const std::string& text, int number) {
    StrUtils::Format("%s", number);                     // mismatch
    StrUtils::Format("%d", text);                       // mismatch: an object through "..."
    StrUtils::Format(text, text);                       // mismatch: the string form
    AssertFailed("%s", number);                         // mismatch
    ShowMessage("%d", text.c_str());                    // mismatch
    FatalError("%s %s", "one");                         // mismatch
    StrUtils::Format("%d %d", number, number, number);  // mismatch
}
#endif
