// The Windows C runtime's own float text and float scan. mingw-w64's C++ mode routes sprintf and
// the scanf family to its C99 versions, which write "inf" and read "nan", "infinity" and hex
// floats; game texts and saved values use the runtime's forms ("1.#INF0000", no hex), so these
// two are bound to msvcrt's exports by their symbol names. A build for another platform supplies
// the two functions itself.
#pragma once

#include <cstddef>
#include <cstdio>

namespace StrUtils::Runtime {

#if defined(__MINGW32__)
int Sprintf(char* buffer, const char* format, ...) __MINGW_ASM_CALL(sprintf);
int Snscanf(const char* text, size_t count, const char* format, ...) __MINGW_ASM_CALL(_snscanf);
#else
int Sprintf(char* buffer, const char* format, ...);
int Snscanf(const char* text, size_t count, const char* format, ...);
#endif

}  // namespace StrUtils::Runtime
