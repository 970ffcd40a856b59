#include "logmanager/internal/CrashPaths.h"

#include <cwchar>
#include <initializer_list>

namespace LogManager::internal {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// `prefix` then `rest` into `out`, cut to what fits; false when it did not all fit. A long path's
// separators are back-slashes: the system takes its text as it stands.
bool Join(const wchar_t* prefix, const wchar_t* rest, wchar_t* out, size_t size, bool longPath) {
    if (size == 0) return false;
    size_t at = 0;
    for (const wchar_t* part : {prefix, rest}) {
        for (; *part; ++part) {
            if (at + 1 >= size) {
                out[at] = L'\0';
                return false;
            }
            out[at++] = longPath && *part == L'/' ? L'\\' : *part;
        }
    }
    out[at] = L'\0';
    return true;
}

}  // namespace

bool ToLongPath(const wchar_t* path, wchar_t* out, size_t size) {
    if (path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.'))
        return Join(L"", path, out, size, false);
    if (IsSeparator(path[0]) && IsSeparator(path[1]))
        return Join(L"\\\\?\\UNC\\", path + 2, out, size, true);
    if (path[0] && path[1] == L':' && IsSeparator(path[2]))
        return Join(L"\\\\?\\", path, out, size, true);
    return Join(L"", path, out, size, false);
}

const wchar_t* CrashDisplayPath(const wchar_t* path) {
    if (std::wcsncmp(path, L"\\\\?\\", 4) == 0 && path[4] && path[5] == L':') return path + 4;
    return path;
}

bool IsOlder(const CrashFileAge& file, const CrashFileAge& than) {
    if (file.written != than.written) return file.written < than.written;
    return std::wcscmp(file.name, than.name) < 0;
}

NewestCrashDumps::NewestCrashDumps(int keep)
    : keep_(keep < 1 ? 1 : (keep > kCrashKeepMost ? kCrashKeepMost : keep)) {}

void NewestCrashDumps::Add(const CrashFileAge& dump) {
    int at = count_;
    while (at > 0 && IsOlder({newest_[at - 1].written, newest_[at - 1].name}, dump)) --at;
    if (at >= keep_) return;
    for (int i = (count_ < keep_ ? count_ : keep_ - 1); i > at; --i) newest_[i] = newest_[i - 1];
    newest_[at].written = dump.written;
    Join(L"", dump.name, newest_[at].name, kCrashFileNameChars, false);
    if (count_ < keep_) ++count_;
}

CrashFileAge NewestCrashDumps::OldestKept() const {
    if (count_ != keep_) return {0, nullptr};
    return {newest_[keep_ - 1].written, newest_[keep_ - 1].name};
}

bool IsTextTrimmed(const CrashFileAge& text, const CrashFileAge* dump,
                   const CrashFileAge& oldestKept) {
    return dump ? IsOlder(*dump, oldestKept) : text.written < oldestKept.written;
}

}  // namespace LogManager::internal
