#include "logmanager/FileOutput.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Std/Platform.h"

#include "Std/FileUtils.h"
#include "logmanager/Clock.h"

namespace {

const unsigned long startTick = LogManager::ReadTickCount();

// Every writer of the log may read, append to and move the file while the others hold it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long an opener or a writer waits for another that is opening or writing the same file.
constexpr DWORD kOpenWaitMs = 10000;
constexpr DWORD kWriteWaitMs = 1000;

std::string ExeFolderOf(const char*) { return FileUtils::GetExeDir(); }
std::wstring ExeFolderOf(const wchar_t*) { return FileUtils::GetExeDirW(); }

DWORD FullPathName(const char* path, DWORD size, char* buffer) {
    return ::GetFullPathNameA(path, size, buffer, nullptr);
}
DWORD FullPathName(const wchar_t* path, DWORD size, wchar_t* buffer) {
    return ::GetFullPathNameW(path, size, buffer, nullptr);
}
HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return ::CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
    return ::CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
BOOL MoveOver(const char* from, const char* to) {
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
}
BOOL MoveOver(const wchar_t* from, const wchar_t* to) {
    return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
}
// Not StrUtils::ANSIToWide: its scratch buffer is shared, and outputs are opened from any thread.
std::wstring WideText(const char* text) {
    int units = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    wide.pop_back();
    return wide;
}
std::wstring WideText(const wchar_t* text) { return text; }

// The path resolved against the current folder, which is read, never changed; empty for an
// empty name or one the system cannot resolve.
template <typename Char>
std::basic_string<Char> AbsolutePath(const std::basic_string<Char>& path) {
    if (path.empty()) return path;
    std::basic_string<Char> full(MAX_PATH, Char(0));
    DWORD length = FullPathName(path.c_str(), static_cast<DWORD>(full.size()), full.data());
    if (length >= full.size()) {
        full.resize(length);
        length = FullPathName(path.c_str(), static_cast<DWORD>(full.size()), full.data());
    }
    full.resize(length < full.size() ? length : 0);
    return full;
}

// True when some writer holds the file open: a reader that shares no writing is refused then.
template <typename Char>
bool HeldForWriting(const Char* path) {
    Scoped::FileHandle probe(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    return !probe.IsValid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A turn of a mutex. Whoever does not get it in time goes on without it.
class Turn {
public:
    explicit Turn(HANDLE mutex, DWORD waitMs) : mutex_(mutex) {
        if (!mutex_) return;
        DWORD waited = ::WaitForSingleObject(mutex_, waitMs);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~Turn() {
        if (owned_) ::ReleaseMutex(mutex_);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    bool Owned() const { return owned_; }

private:
    HANDLE mutex_;
    bool owned_ = false;
};

struct ViewTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type view) { ::UnmapViewOfFile(view); }
};

// What the writers of one log file share, in a named section.
struct SharedCounts {
    volatile LONG writers;         // file outputs that hold the file open
    volatile LONG unlockedWrites;  // lines being written without the mutex
};

// The name every process of the session gives one file's objects.
std::wstring ObjectName(const std::wstring& path, const wchar_t* what) {
    std::wstring key = path;
    ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a of the upper-case path
    for (wchar_t c : key) hash = (hash ^ static_cast<unsigned short>(c)) * 1099511628211ull;
    wchar_t name[80];
    std::swprintf(name, 80, L"Local\\Kelvarn2 log %016llx %ls", hash, what);
    return name;
}

}  // namespace

namespace LogManager {

// The writers of one log file, in every process of the session. A named mutex is the platform's
// lock between processes. Opening takes it, so that only the first opener moves the previous file
// aside. A line takes it too while more than one writer holds the file: Wine appends to a file
// opened for appending only by moving to its end and writing there, two steps another writer can
// come between. A lone writer, the usual case, writes without it; one that joins waits for the lone
// writer's line in progress first.
class FileWriters {
public:
    explicit FileWriters(const std::wstring& path)
        : mutex_(::CreateMutexW(nullptr, FALSE, ObjectName(path, L"mutex").c_str())),
          section_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(SharedCounts),
                                        ObjectName(path, L"writers").c_str())) {
        if (section_)
            view_.Reset(
                ::MapViewOfFile(section_.Get(), FILE_MAP_WRITE, 0, 0, sizeof(SharedCounts)));
    }
    ~FileWriters() {
        if (joined_) ::InterlockedDecrement(&Counts()->writers);
    }
    FileWriters(const FileWriters&) = delete;
    FileWriters& operator=(const FileWriters&) = delete;

    HANDLE Mutex() const { return mutex_.Get(); }

    // Counts the opened file's output among the writers; under the mutex.
    void Join() {
        if (!view_) return;
        joined_ = true;
        ::InterlockedIncrement(&Counts()->writers);
        // A writer that ended mid-line never lowers the count: the wait is bounded.
        for (int i = 0; i < 1000 && ::InterlockedCompareExchange(&Counts()->unlockedWrites, 0, 0);
             ++i) {
            ::Sleep(1);
        }
    }

    void Write(HANDLE file, const char* data, size_t length) {
        DWORD written = 0;
        DWORD size = static_cast<DWORD>(length);
        if (joined_) {
            ::InterlockedIncrement(&Counts()->unlockedWrites);
            bool alone = ::InterlockedCompareExchange(&Counts()->writers, 0, 0) <= 1;
            if (alone) ::WriteFile(file, data, size, &written, nullptr);
            ::InterlockedDecrement(&Counts()->unlockedWrites);
            if (alone) return;
        }
        Turn turn(mutex_.Get(), kWriteWaitMs);
        ::WriteFile(file, data, size, &written, nullptr);
    }

private:
    SharedCounts* Counts() const { return static_cast<SharedCounts*>(view_.Get()); }

    Scoped::KernelHandle mutex_;
    Scoped::KernelHandle section_;
    Scoped::Handle<ViewTraits> view_;
    bool joined_ = false;
};

}  // namespace LogManager

namespace {

// Builds the path, creates its folder, keeps the previous file as ".old" when no one else has
// it open, and opens the file for appending among its writers.
template <typename Char>
HANDLE OpenLogFile(const Char* fileName, int options,
                   std::unique_ptr<LogManager::FileWriters>& writers) {
    using String = std::basic_string<Char>;
    const Char suffix[] = {'.', 'o', 'l', 'd', 0};
    String path = fileName ? fileName : PathChars<Char>::Empty;
    if (options & LogManager::FileOutput::ExeFolder) {
        path = ExeFolderOf(fileName) + PathChars<Char>::BackSlash + path;
    }
    path = AbsolutePath(path);
    if (path.empty()) return INVALID_HANDLE_VALUE;
    String folder = FileUtils::ExtractFileDir(path);
    // By its absolute name: the current folder belongs to the whole process, and other threads
    // resolve their relative paths against it.
    if (!FileUtils::IsDirectory(folder)) FileUtils::CreateFolderChain(folder.c_str());

    writers = std::make_unique<LogManager::FileWriters>(WideText(path.c_str()));
    Turn turn(writers->Mutex(), kOpenWaitMs);
    // The backup is replaced in one step: a move that fails leaves the log and its backup as they
    // were, and the log is then appended to.
    if (turn.Owned() && FileUtils::MatchExists(path) && !HeldForWriting(path.c_str())) {
        MoveOver(path.c_str(), (path + suffix).c_str());
    }
    HANDLE file = Open(path.c_str(), FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE) writers->Join();
    return file;
}

}  // namespace

unsigned long GetStartTick() { return startTick; }

namespace LogManager {

FileOutput::FileOutput(const char* fileName, int flags)
    : file(OpenLogFile(fileName, flags, writers)), options(flags) {}

FileOutput::FileOutput(const wchar_t* fileName, int flags)
    : file(OpenLogFile(fileName, flags, writers)), options(flags) {}

FileOutput::~FileOutput() = default;

void FileOutput::Write(const char* text) {
    if (!file) return;
    line.clear();
    if (options & TimeStamp) {
        unsigned long elapsed = ReadTickCount() - startTick;  // wraps modulo 2^32 like the tick
        // Lines of one tick share their stamp: it is formatted once, under the channels' lock.
        if (!stamped || elapsed != stampedAt) {
            double seconds = static_cast<double>(elapsed) * static_cast<double>(0.001f);
            char formatted[32];
            int length = _snprintf(formatted, 31, "%.4f: ", seconds);
            stamp.assign(formatted, length > 0 ? static_cast<size_t>(length) : 0);
            stampedAt = elapsed;
            stamped = true;
        }
        line.append(stamp);
    }
    line.append(text);
    // One call for the whole line: a file opened for appending takes it at its end as one piece.
    writers->Write(file.Get(), line.data(), line.size());
}

}  // namespace LogManager
