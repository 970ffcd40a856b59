// The Windows C runtime's own float text and float scan. mingw-w64's C++ mode routes sprintf and
// the scanf family to its C99 versions, which write "inf" and read "nan", "infinity" and hex
// floats; game texts and saved values use the runtime's forms ("1.#INF0000", no hex), so these
// two are bound to msvcrt's exports by their symbol names. A build for another platform supplies
// the two functions itself.
#pragma once

#include <cstddef>
#include <cstdio>

#include "Std/PrintfFormat.h"

namespace StrUtils::Runtime {

#if defined(__MINGW32__)
// The symbol name first: GCC takes attributes only after it.
int Sprintf(char* buffer, const char* format, ...) __MINGW_ASM_CALL(sprintf) K2_PRINTF_FORMAT(2, 3);
int Snscanf(const char* text, size_t count, const char* format, ...) __MINGW_ASM_CALL(_snscanf)
    __attribute__((__format__(__scanf__, 3, 4)));
#else
int Sprintf(char* buffer, const char* format, ...) K2_PRINTF_FORMAT(2, 3);
int Snscanf(const char* text, size_t count, const char* format, ...);
#endif

}  // namespace StrUtils::Runtime
