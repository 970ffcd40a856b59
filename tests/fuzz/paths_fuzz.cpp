// The path text operations against the invariants of their rules, in both widths and in the
// pointer and string forms: a name or an extension never holds a separator, the parts put back
// together give the path, no result is longer than its input plus what was added, and the string
// forms (whose text may hold a NUL) agree with the pointer forms.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "Std/FileUtils.h"

namespace {

template <typename Char>
bool HasSeparator(const std::basic_string<Char>& text) {
    for (Char c : text) {
        if (IsPathSeparator(c)) return true;
    }
    return false;
}

template <typename Char>
bool EndsWith(const std::basic_string<Char>& text, const std::basic_string<Char>& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The checks that hold in both widths; path and ext are the strings, p and e their texts.
template <typename Char>
void CheckWidth(const std::basic_string<Char>& pathString, const std::basic_string<Char>& extString,
                const Char* p, const Char* e) {
    using String = std::basic_string<Char>;
    const String path(p), ext(e);  // the texts up to their first NUL
    const Char dot = PathChars<Char>::Dot[0];

    String name = FileUtils::ExtractFileName(p, false, true);
    String bare = FileUtils::ExtractFileName(p, false, false);
    String stem = FileUtils::ExtractFileName(p, true, false);
    String extension = FileUtils::ExtractFileExt(pathString);
    String folder = FileUtils::ExtractFileDir(pathString);
    FUZZ_CHECK(!HasSeparator(name) && !HasSeparator(bare) && !HasSeparator(extension));
    FUZZ_CHECK(FileUtils::ExtractFileName(p, true, true) == path);
    FUZZ_CHECK(EndsWith(path, name));
    FUZZ_CHECK(bare.size() <= name.size() && name.compare(0, bare.size(), bare) == 0);
    // Folder, separator and name give back the path; without a separator the name is the path.
    if (HasSeparator(path)) {
        FUZZ_CHECK(folder.size() + 1 + name.size() == path.size());
        FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0 &&
                   IsPathSeparator(path[folder.size()]));
    } else {
        FUZZ_CHECK(folder.empty() && name == path);
    }
    // The path without its extension, a dot and the extension give back the path.
    FUZZ_CHECK(stem == path || stem + dot + extension == path);
    FUZZ_CHECK(FileUtils::HasFileExt(p, extension.c_str()) == !path.empty());
    FUZZ_CHECK(FileUtils::HasFileExt(pathString, extString) == FileUtils::HasFileExt(p, e));

    String normal = FileUtils::NormalizePath(p, true);
    FUZZ_CHECK(normal.size() <= path.size() + 1);
    FUZZ_CHECK(normal.find(PathChars<Char>::Slash[0]) == String::npos);
    FUZZ_CHECK(FileUtils::NormalizePath(pathString, true) == normal);
    FUZZ_CHECK(FileUtils::NormalizePath(pathString, false) == FileUtils::NormalizePath(p, false));

    String rest = FileUtils::RemoveBasePath(p, e);
    FUZZ_CHECK(rest == path || (rest.size() <= path.size() && EndsWith(path, rest)));
    FUZZ_CHECK(FileUtils::RemoveBasePath(pathString, extString) == rest);
    FUZZ_CHECK(FileUtils::RemoveBasePath(p, p) == String());

    FUZZ_CHECK(FileUtils::ExtractFileName(pathString, true, false) == stem);
    FUZZ_CHECK(FileUtils::ExtractFileName(pathString, false) == bare);
    FUZZ_CHECK(FileUtils::ExtractFileName(pathString, true) == name);
    FUZZ_CHECK(FileUtils::ExtractFileExt(path) == extension);
    FUZZ_CHECK(FileUtils::ExtractFileDir(path) == folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::QuietAsserts();
    FuzzedDataProvider input(data, size);
    std::string ext = input.ConsumeRandomLengthString(16);
    std::string path = input.ConsumeRemainingBytesAsString();
    Fuzz::EndOfBlock<char> p(path, true), e(ext, true);
    CheckWidth(path, ext, p.Text(), e.Text());
    FUZZ_CHECK(FileUtils::ExtractFileExt(p.Text()) == FileUtils::ExtractFileExt(path));

    // The widths agree wherever their rules do: every byte as a wide unit of its value.
    std::wstring widePath = Fuzz::Widened(path), wideExt = Fuzz::Widened(ext);
    Fuzz::EndOfBlock<wchar_t> wp(widePath, true), we(wideExt, true);
    CheckWidth(widePath, wideExt, wp.Text(), we.Text());
    FUZZ_CHECK(FileUtils::ExtractFileExt(widePath) ==
               Fuzz::Widened(FileUtils::ExtractFileExt(path)));
    FUZZ_CHECK(FileUtils::ExtractFileName(wp.Text(), false, false) ==
               Fuzz::Widened(FileUtils::ExtractFileName(p.Text(), false, false)));
    FUZZ_CHECK(FileUtils::RemoveBasePath(wp.Text(), we.Text()) ==
               Fuzz::Widened(FileUtils::RemoveBasePath(p.Text(), e.Text())));

    // ChangeFileExt adds at most the extension and one dot; its string forms agree.
    std::string changed = FileUtils::ChangeFileExt(p.Text(), e.Text());
    FUZZ_CHECK(changed.size() <= std::strlen(p.Text()) + std::strlen(e.Text()) + 1);
    FUZZ_CHECK(FileUtils::ChangeFileExt(path, ext) == changed);
    std::wstring wideChanged = FileUtils::ChangeFileExt(widePath, wideExt);
    FUZZ_CHECK(wideChanged.size() <= std::wcslen(wp.Text()) + std::wcslen(we.Text()) + 1);
    FUZZ_CHECK(FileUtils::ChangeFileExt(std::wstring(wp.Text()), std::wstring(we.Text())) ==
               wideChanged);
    return 0;
}
