// String utilities: editing, matching, numbers and checksums here, and the families of their own
// that a game reaches through this header too: code-page conversion and formatting.
#pragma once

#include "Std/WindowsVersion.h"

#include <climits>
#include <cstddef>
#include <string>

#include "Std/Conversion.h"
#include "Std/Format.h"

namespace StrUtils {

// Lengths and positions are int at this interface, as in the 32-bit build the library began as.
// A size_t count past INT_MAX, which a 64-bit build can hold, has no int: IntLength gives -1, and
// the operations refuse such text with their failure result (empty text, position -1, checksum 0)
// rather than wrap its length.
constexpr int IntLength(size_t count) {
    return count <= static_cast<size_t>(INT_MAX) ? static_cast<int>(count) : -1;
}

// The one process-wide empty narrow string; its first call must not race with another.
const std::string& EmptyString();

// Editing and matching.
struct TextSlice {
    const char* text;
    int length;
};
void Trim(std::string& text, const char* set);
void Trim(std::wstring& text, const wchar_t* set);
void Trim(TextSlice& slice, const char* set);
void TrimLeft(std::string& text, const char* set);
void TrimLeft(std::wstring& text, const wchar_t* set);
void TrimRight(std::string& text, const char* set);
void TrimRight(std::wstring& text, const wchar_t* set);
std::string Quote(const std::string& text);
std::string Quote(const char* text);
std::wstring Quote(const std::wstring& text);
std::wstring Quote(const wchar_t* text);
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);
void ToUpper(std::string& text);
void ToUpper(std::wstring& text);
void ToLower(std::string& text);
void ToLower(std::wstring& text);
int Find(const char* text, int textLength, const char* pattern, bool caseSensitive);
int Find(const std::string& text, const char* pattern, bool caseSensitive);
int Find(const char* text, const char* pattern, bool caseSensitive);
// '*' matches any run of characters, '?' exactly one, anything else itself (case-sensitive).
bool WildcardMatch(const char* text, const char* mask);
bool WildcardMatch(const wchar_t* text, const wchar_t* mask);

// Numbers, booleans and the checksum.
std::string IntToString(int value);
std::string IntToString(unsigned int value);  // its 32 bits printed as a signed number
std::string IntToString(long value);
std::wstring IntToWString(int value);
std::wstring IntToWString(unsigned int value);
std::wstring IntToWString(long value);
std::string FloatToString(float value);  // "%.8f"
std::string FloatToString(float value, int precision);
std::wstring FloatToWString(float value);
std::string BoolToString(bool value);
std::wstring BoolToWString(bool value);
// A negative length reads to the NUL.
bool StringToBool(const char* text, int length);
bool StringToInt(const char* text, int length, int* value);
bool StringToInt(const char* text, int length, int* value, int radix);
bool StringToFloat(const char* text, int length, float* value);
unsigned int Checksum32(const void* data, int length);
unsigned int Checksum32(const std::string& text);

}  // namespace StrUtils
