// Path text operations: portable, no platform headers.
#include "Std/PathText.h"

#include <type_traits>

#include "Std/StrUtils.h"
#include "Std/internal/AsciiCase.h"
#include "logmanager/Assert.h"

namespace FileUtils {
namespace {

// The location that the length check reports, as the studios' crash tools know it.
constexpr const char* kSourceFile = ".\\Std\\FileUtils.cpp";

template <typename Char>
using String = std::basic_string<Char>;

template <typename Char>
constexpr Char kDot = PathChars<Char>::Dot[0];

template <typename Char>
size_t Length(const Char* text) {
    return text ? StrLen(text) : 0;
}

// The last dot of the file name, after the last separator; npos when the name has none.
template <typename Char>
size_t ExtensionDot(const Char* text, size_t length) {
    for (size_t i = length; i-- > 0;) {
        if (text[i] == kDot<Char>) return i;
        if (IsPathSeparator(text[i])) break;
    }
    return String<Char>::npos;
}

template <typename Char>
String<Char> FolderPart(const Char* path) {
    for (size_t i = Length(path); i-- > 0;) {
        if (IsPathSeparator(path[i])) return String<Char>(path, i);
    }
    return {};
}

template <typename Char>
String<Char> ExtensionOf(const Char* text, size_t length) {
    size_t dot = ExtensionDot(text, length);
    return dot == String<Char>::npos ? String<Char>()
                                     : String<Char>(text + dot + 1, length - dot - 1);
}

template <typename Char>
String<Char> FileNameOf(const Char* path, bool withPath, bool withExt) {
    size_t length = Length(path);
    if (length == 0) return String<Char>();
    if (withPath && withExt) return String<Char>(path, length);
    if (withPath) {
        size_t dot = ExtensionDot(path, length);
        if (dot == String<Char>::npos) return String<Char>(path, length);
        return String<Char>(path, dot);
    }
    if (withExt) {
        for (size_t i = length; i-- > 0;) {
            if (IsPathSeparator(path[i])) return String<Char>(path + i + 1, length - i - 1);
        }
        return String<Char>(path, length);
    }
    size_t noted = String<Char>::npos;
    for (size_t i = length; i-- > 0;) {
        if (IsPathSeparator(path[i])) {
            size_t end = noted == String<Char>::npos ? length : noted;
            return String<Char>(path + i + 1, end - i - 1);
        }
        if (path[i] == kDot<Char> && noted == String<Char>::npos) {
            if (i == 0) return String<Char>();
            noted = i;
        }
    }
    return noted == String<Char>::npos ? String<Char>(path, length) : String<Char>(path, noted);
}

template <typename Char>
const Char* SkipDots(const Char* text) {
    while (*text == kDot<Char>) ++text;
    return text;
}

template <typename Char>
bool HasExtension(const Char* path, const Char* ext) {
    size_t length = Length(path);
    if (length == 0) return false;
    const Char* e = SkipDots(ext ? ext : PathChars<Char>::Empty);
    size_t dot = ExtensionDot(path, length);
    if (dot == String<Char>::npos || dot == length - 1) return *e == Char(0);
    if (*e == Char(0)) return false;
    return StrICmp(path + dot + 1, e) == 0;
}

// Folds the character at the cursor: a run of separators compares as one back-slash, letters
// compare without their ASCII case.
template <typename Char>
Char FoldPathChar(const Char*& cursor) {
    Char c = *cursor;
    if (c == Char(0)) return Char(0);
    if (IsPathSeparator(c)) {
        while (IsPathSeparator(cursor[1])) ++cursor;
        return PathChars<Char>::BackSlash[0];
    }
    return StrUtils::internal::UpperAscii(c);
}

template <typename Char>
String<Char> WithoutBase(const Char* path, const Char* basePath) {
    if (Length(path) == 0) return String<Char>();
    if (Length(basePath) == 0) return String<Char>(path);
    const Char* p = path;
    const Char* b = basePath;
    for (;;) {
        if (*b == Char(0)) return String<Char>(p);
        if (FoldPathChar(p) != FoldPathChar(b)) return String<Char>(path);
        ++p;
        ++b;
        if (*p == Char(0)) return *b == Char(0) ? String<Char>() : String<Char>(path);
    }
}

template <typename Char>
String<Char> Normalized(const Char* path, size_t length, bool addTrailingSeparator) {
    const Char backSlash = PathChars<Char>::BackSlash[0];
    if (length == 0) return addTrailingSeparator ? String<Char>(1, backSlash) : String<Char>();
    String<Char> out;
    out.reserve(length + 1);
    bool inRun = false;
    for (size_t i = 0; i < length; ++i) {
        if (IsPathSeparator(path[i])) {
            if (!inRun) out += backSlash;
            inRun = true;
        } else {
            out += path[i];
            inRun = false;
        }
    }
    if (addTrailingSeparator && !inRun) out += backSlash;
    return out;
}

template <typename Char>
int Compare(const Char* a, const Char* b, bool ignoreCase) {
    for (;; ++a, ++b) {
        using Unsigned = std::make_unsigned_t<Char>;
        Unsigned ca = static_cast<Unsigned>(*a), cb = static_cast<Unsigned>(*b);
        if (ignoreCase) {
            // Both sides fold to lower case, as the C runtime's _stricmp does.
            ca = StrUtils::internal::LowerAscii(ca);
            cb = StrUtils::internal::LowerAscii(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Reports the expression text that crash tools know from the 32-bit build, but compares the whole
// length: a 64-bit length past INT_MAX cast to int could come out as anything.
void CheckExtensionArgument(size_t length) {
    if (length >= 1024) {
        LogManager::ReportFailedAssert("(int)filename.length() < 1024", kSourceFile, __LINE__,
                                       "FileUtils::ExtractFileExt");
    }
}

}  // namespace

int OrdinalCompare(const char* a, const char* b) { return Compare(a, b, false); }
int OrdinalCompare(const wchar_t* a, const wchar_t* b) { return Compare(a, b, false); }
int StrICmp(const char* a, const char* b) { return Compare(a, b, true); }
int StrICmp(const wchar_t* a, const wchar_t* b) { return Compare(a, b, true); }
size_t StrLen(const char* s) { return std::char_traits<char>::length(s); }
size_t StrLen(const wchar_t* s) { return std::char_traits<wchar_t>::length(s); }

// The string forms hand on their text, which ends at its first NUL as a pointer's does.
std::string ExtractFileDir(const std::string& path) { return FolderPart(path.c_str()); }
std::wstring ExtractFileDir(const std::wstring& path) { return FolderPart(path.c_str()); }

std::string ExtractFileExt(const std::string& filename) {
    CheckExtensionArgument(filename.length());
    return ExtractFileExt(filename.c_str());
}
std::wstring ExtractFileExt(const std::wstring& filename) {
    CheckExtensionArgument(filename.length());
    return ExtensionOf(filename.c_str(), Length(filename.c_str()));
}
std::string ExtractFileExt(const char* filename) {
    std::string extension = ExtensionOf(filename, Length(filename));
    return extension.empty() ? StrUtils::EmptyString() : extension;
}

std::string ExtractFileName(const char* path, bool withPath, bool withExt) {
    return FileNameOf(path, withPath, withExt);
}
std::wstring ExtractFileName(const wchar_t* path, bool withPath, bool withExt) {
    return FileNameOf(path, withPath, withExt);
}
std::string ExtractFileName(const std::string& path, bool withPath, bool withExt) {
    return FileNameOf(path.c_str(), withPath, withExt);
}
std::wstring ExtractFileName(const std::wstring& path, bool withPath, bool withExt) {
    return FileNameOf(path.c_str(), withPath, withExt);
}
std::string ExtractFileName(const std::string& path, bool withExt) {
    return FileNameOf(path.c_str(), false, withExt);
}
std::wstring ExtractFileName(const std::wstring& path, bool withExt) {
    return FileNameOf(path.c_str(), false, withExt);
}

std::string ChangeFileExt(const char* path, const char* ext) {
    if (Length(ext) == 0) return path ? path : "";
    if (Length(path) == 0) return ext;
    const char* e = SkipDots(ext);
    size_t length = Length(path);
    size_t dot = ExtensionDot(path, length);
    if (dot == std::string::npos) return std::string(path, length) + kDot<char> + e;
    return std::string(path, dot + 1) + e;
}
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    return ChangeFileExt(path.c_str(), ext.c_str());
}
// A form of its own, which reads its texts up to their first NUL as the other forms do.
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext) {
    const wchar_t* p = path.c_str();
    size_t length = Length(p);
    if (ext[0] == L'\0') return std::wstring(p, length);
    std::wstring e =
        ext[0] == kDot<wchar_t> ? ext.c_str() : kDot<wchar_t> + std::wstring(ext.c_str());
    size_t dot = ExtensionDot(p, length);
    return std::wstring(p, dot == std::wstring::npos ? length : dot) + e;
}

bool HasFileExt(const char* path, const char* ext) { return HasExtension(path, ext); }
bool HasFileExt(const wchar_t* path, const wchar_t* ext) { return HasExtension(path, ext); }
bool HasFileExt(const std::string& path, const std::string& ext) {
    return HasExtension(path.c_str(), ext.c_str());
}
bool HasFileExt(const std::wstring& path, const std::wstring& ext) {
    return HasExtension(path.c_str(), ext.c_str());
}

std::string RemoveBasePath(const char* path, const char* basePath) {
    return WithoutBase(path, basePath);
}
std::wstring RemoveBasePath(const wchar_t* path, const wchar_t* basePath) {
    return WithoutBase(path, basePath);
}
std::string RemoveBasePath(const std::string& path, const std::string& basePath) {
    return WithoutBase(path.c_str(), basePath.c_str());
}
std::wstring RemoveBasePath(const std::wstring& path, const std::wstring& basePath) {
    return WithoutBase(path.c_str(), basePath.c_str());
}

std::string NormalizePath(const char* path, bool addTrailingSeparator) {
    return Normalized(path, Length(path), addTrailingSeparator);
}
std::string NormalizePath(const std::string& path, bool addTrailingSeparator) {
    return NormalizePath(path.c_str(), addTrailingSeparator);
}
std::wstring NormalizePath(const wchar_t* path, bool addTrailingSeparator) {
    return Normalized(path, Length(path), addTrailingSeparator);
}
std::wstring NormalizePath(const std::wstring& path, bool addTrailingSeparator) {
    return NormalizePath(path.c_str(), addTrailingSeparator);
}

}  // namespace FileUtils
