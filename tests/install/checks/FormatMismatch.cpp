// One mismatched call of a printf-style function of the library for each CASE, which the compiler
// must warn about (a -Wformat warning, or clang's refusal of an object passed through "..."); CASE
// 0 calls each of them rightly and builds clean with every format warning on.
#include <string>

#include "Std/StrUtils.h"
#include "logmanager/Assert.h"

void Calls(const std::string& text, int number) {
#if CASE == 0
    StrUtils::Format("%s %d", text.c_str(), number);
    StrUtils::Format(text, number, text.c_str());
    AssertFailed("%s, %i", text.c_str(), number);
    ShowMessage("%d", number);
    FatalError("%s", "stop");
#elif CASE == 1
    StrUtils::Format("%s", number);
#elif CASE == 2
    StrUtils::Format("%d", text);  // an object through "..."
#elif CASE == 3
    StrUtils::Format(text, text);  // the string form, whose format no compiler can read
#elif CASE == 4
    AssertFailed("%s", number);
#elif CASE == 5
    ShowMessage("%d", text.c_str());
#elif CASE == 6
    FatalError("%s %s", "one");
#elif CASE == 7
    StrUtils::Format("%d %d", number, number, number);
#endif
}
