// The Windows version the library's headers build for, the same whichever of them a game includes
// first: Windows XP (0x0501), the oldest system the game runs on, unless the game names a newer
// one before them (on its command line or in its source). mingw-w64's first C or C++ header
// defines 0x0A00 when nothing did, so every public header includes this one before any other.
// No public header's layout depends on the value: the structures a game and the library exchange
// (WIN32_FIND_DATA, FILETIME, MEMORYSTATUS, VARIANT, GUID) are the same for every version.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501
#elif _WIN32_WINNT < 0x0501
#error "the Kelvarn 2 library needs _WIN32_WINNT 0x0501 (Windows XP) or newer"
#endif
