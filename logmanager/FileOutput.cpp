#include "logmanager/FileOutput.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Std/Platform.h"

#include "Std/FileUtils.h"
#include "Std/internal/ProcessCopy.h"
#include "logmanager/Clock.h"
#include "logmanager/internal/ChannelOptions.h"
#include "logmanager/internal/CrashLog.h"
#include "logmanager/internal/SharedDiagnostics.h"

namespace {

// The tick count at the process's start. The executable's copy takes it as its static objects are
// built, before WinMain; a module's copy that serves a host of its own counts back from the time
// the process was created, so that every module's stamps in one process count from one start.
unsigned long StartTickOfThisCopy() {
    unsigned long now = LogManager::ReadTickCount();
    if (StdLib::internal::InExecutable()) return now;
    FILETIME created, exited, kernel, user, current;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return now;
    ::GetSystemTimeAsFileTime(&current);
    auto value = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    unsigned long long since = value(current) - value(created);  // in units of 100 ns
    return now - static_cast<unsigned long>(since / 10000);
}

const unsigned long startTick = StartTickOfThisCopy();

// Whether no copy of the library in this process opened the log before: a process-local atom
// marks it, which outlives the module that added it. Only the first opener of a channel's log in
// the process moves the previous run's file aside, so that a host of its own that loads and frees
// one module after another keeps one run in one file.
bool FirstInProcess(const std::wstring& objectName) {
    if (::FindAtomW(objectName.c_str())) return false;
    ::AddAtomW(objectName.c_str());
    return true;
}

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
    volatile LONG joins;           // file outputs that opened the file, ever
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

LONG Read(volatile LONG& value) { return ::InterlockedCompareExchange(&value, 0, 0); }

void ToEnd(HANDLE file) {
    LARGE_INTEGER none = {};
    ::SetFilePointerEx(file, none, nullptr, FILE_END);
}

}  // namespace

namespace LogManager {

// The writers of one log file, in every process of the session. A lone writer, the usual case,
// takes no lock of its own: each line is one WriteFile at the handle's position, which the system
// moves past the line as it writes it, so that the lines of all the process's threads follow one
// another whole (it orders two writes through one handle itself; the position of a handle opened
// for appending only would not do, since Wine appends by moving to the file's end and writing
// there, two steps another thread can come between). A named mutex is the platform's lock between
// processes: opening takes it, so that only the first opener moves the previous file aside, and so
// does every line while more than one writer holds the file, each written at the file's end. One
// that joins waits for the lone writer's line in progress first; a writer alone again, after
// another joined, moves to the end before its next line.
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

    // Counts the opened file's output among the writers and moves to the file's end; under the
    // mutex.
    void Join(HANDLE file) {
        ToEnd(file);
        if (!view_) return;
        joined_ = true;
        ::InterlockedIncrement(&Counts()->writers);
        seenJoins_ = ::InterlockedIncrement(&Counts()->joins);
        // A writer that ended mid-line never lowers the count: the wait is bounded.
        for (int i = 0; i < 1000 && Read(Counts()->unlockedWrites); ++i) ::Sleep(1);
    }

    void Write(HANDLE file, const char* data, size_t length) {
        DWORD written = 0;
        DWORD size = static_cast<DWORD>(length);
        if (joined_) {
            if (Read(Counts()->joins) != seenJoins_) CatchUp(file);
            ::InterlockedIncrement(&Counts()->unlockedWrites);
            bool alone = Read(Counts()->writers) <= 1;
            if (alone) ::WriteFile(file, data, size, &written, nullptr);
            ::InterlockedDecrement(&Counts()->unlockedWrites);
            if (alone) return;
        }
        Turn turn(mutex_.Get(), kWriteWaitMs);
        ToEnd(file);
        ::WriteFile(file, data, size, &written, nullptr);
    }

private:
    SharedCounts* Counts() const { return static_cast<SharedCounts*>(view_.Get()); }

    // Another writer came since this one last moved to the end: its lines may lie past the
    // handle's position.
    void CatchUp(HANDLE file) {
        Turn turn(mutex_.Get(), kWriteWaitMs);
        LONG joins = Read(Counts()->joins);
        if (joins == seenJoins_) return;
        ToEnd(file);
        seenJoins_ = joins;
    }

    Scoped::KernelHandle mutex_;
    Scoped::KernelHandle section_;
    Scoped::Handle<ViewTraits> view_;
    bool joined_ = false;
    std::atomic<LONG> seenJoins_{0};
};

}  // namespace LogManager

namespace {

// Builds the path, creates its folder, keeps the previous file as ".old" when no one else has
// it open, and opens the file among its writers.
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

    std::wstring widePath = WideText(path.c_str());
    writers = std::make_unique<LogManager::FileWriters>(widePath);
    Turn turn(writers->Mutex(), kOpenWaitMs);
    bool rotate = !(options & LogManager::internal::kChannelLog) ||
                  FirstInProcess(ObjectName(widePath, L"opened"));
    // The backup is replaced in one step: a move that fails leaves the log and its backup as they
    // were, and the log is then appended to.
    if (rotate && turn.Owned() && FileUtils::MatchExists(path) && !HeldForWriting(path.c_str())) {
        MoveOver(path.c_str(), (path + suffix).c_str());
    }
    HANDLE file = Open(path.c_str(), FILE_WRITE_DATA, kShareAll, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE) writers->Join(file);
    return file;
}

}  // namespace

unsigned long LogManager::internal::OwnStartTick() { return startTick; }

namespace LogManager {

FileOutput::FileOutput(const char* fileName, int flags)
    : file(OpenLogFile(fileName, flags, writers)), options(flags) {}

FileOutput::FileOutput(const wchar_t* fileName, int flags)
    : file(OpenLogFile(fileName, flags, writers)), options(flags) {}

FileOutput::~FileOutput() = default;

void FileOutput::Write(const char* text) { WriteStamped(text, false); }

bool FileOutput::WriteStamped(const char* text, bool cut) const {
    if (!file) return false;
    char stamp[32];
    int stampLength = 0;
    if (options & TimeStamp) {
        unsigned long elapsed =
            ReadTickCount() - GetStartTick();  // wraps modulo 2^32 like the tick
        double seconds = static_cast<double>(elapsed) * static_cast<double>(0.001f);
        stampLength = _snprintf(stamp, 31, "%.4f: ", seconds);
        if (stampLength < 0) stampLength = 0;
    }
    size_t stamped = static_cast<size_t>(stampLength);
    size_t size = std::strlen(text);
    char onStack[2048];
    std::string onHeap;
    char* line = onStack;
    if (stamped + size > sizeof(onStack)) {
        if (cut) {
            size = sizeof(onStack) - stamped;
        } else {
            onHeap.resize(stamped + size);
            line = onHeap.data();
        }
    }
    std::memcpy(line, stamp, stamped);
    std::memcpy(line + stamped, text, size);
    // One call for the whole line: it is claimed and written as one piece.
    writers->Write(file.Get(), line, stamped + size);
    return true;
}

// A crash's line: cut to the stack's buffer rather than allocate.
class CrashLogWriter {
public:
    static bool Write(const FileOutput& output, const char* text) {
        return output.WriteStamped(text, true);
    }
};

}  // namespace LogManager

namespace LogManager::internal {

bool WriteCrashLineTo(FileOutput* output, const char* text) {
    return output && CrashLogWriter::Write(*output, text);
}

}  // namespace LogManager::internal
