#include "logmanager/CrashReport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Std/Platform.h"

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogFileNames.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/CrashLog.h"
#include "logmanager/internal/CrashWriter.h"
#include "logmanager/internal/SharedCrash.h"

namespace LogManager {
namespace {

using internal::CrashBlock;

// What Windows reports for abort and for an invalid C runtime parameter.
constexpr DWORD kAbortCode = 0x40000015;             // STATUS_FATAL_APP_EXIT
constexpr DWORD kInvalidParameterCode = 0xC0000417;  // STATUS_INVALID_CRUNTIME_PARAMETER
// A line that the log does not take within this long is left out; the dump is written all the same.
constexpr DWORD kLineWait = 2000;
// A crash early in the start waits this long for the watcher to be ready.
constexpr DWORD kWatcherReadyWait = 5000;
// Wine's dbghelp takes several seconds for a dump on a busy machine.
constexpr DWORD kDumpWait = 20000;
constexpr DWORD kFinishWait = 5000;
constexpr DWORD kReportWait = 60000;
constexpr DWORD kAnnotationWait = 100;
constexpr DWORD kWatcherStartWait = 2000;
constexpr DWORD kLogOpenWait = 2000;
// The system's own handling of a crash, after the report (a debugger, the error reporting), has
// this long before the writer ends the process.
constexpr DWORD kSystemHandlingWait = 10000;
constexpr int kMaxChained = 8;

struct Annotation {
    char name[internal::kCrashAnnotationName];
    char value[internal::kCrashAnnotationValue];
};

// One report, handed from the thread it is about to the writer thread.
struct Request {
    EXCEPTION_POINTERS* pointers;
    DWORD threadId;
    const char* reason;
    internal::CrashKind kind;
};

// The watcher's side of the handshake: it writes the files when asked, then waits until the line
// is logged before it finishes the text and trims the folder.
struct Watcher {
    Scoped::KernelHandle process;
    Scoped::KernelHandle ask, dumped, logged, finished, ready;
};

// The whole state of the handler, once per process.
class CrashHandler {
public:
    void Install(const CrashReportSettings& settings);
    bool IsInstalled() const { return installed_ != 0; }
    void AddContext(const char* line);
    bool SetAnnotation(const char* name, const char* value);
    std::wstring WriteOnDemand(const char* reason);

    // From the handlers.
    void Report(EXCEPTION_POINTERS* pointers, const char* reason, internal::CrashKind kind,
                std::wstring* dumpPath = nullptr);
    LONG Filter(EXCEPTION_POINTERS* pointers);

private:
    bool Start(const CrashReportSettings& settings);
    void Prepare();
    void StartWatcher();
    bool WatcherReady();
    void WriteReport();
    void TakeContext(CrashBlock& block);
    void WaitForReport();
    static DWORD WINAPI ReportWriter(void* self);
    static void AtExit();
    enum : LONG { kIdle, kStarting, kClosed };

    // Settings.
    std::wstring program_, boxCaption_, boxText_, watcherName_;
    bool showBox_ = false;
    bool fullMemory_ = false;
    int keep_ = 10;

    // The filter before the first install, and those that modules put in front since.
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER chained_[kMaxChained] = {};
    volatile LONG chainedCount_ = 0;
    DWORD inFilterSlot_ = TLS_OUT_OF_INDEXES;  // set on a thread inside the filter's chain

    Scoped::KernelHandle asked_;  // a report is asked for
    Scoped::KernelHandle done_;   // the report is complete
    Scoped::KernelHandle writer_;
    DWORD writerId_ = 0;

    volatile LONG installed_ = 0;
    volatile LONG reportingThread_ = 0;  // the thread whose report is being written
    volatile LONG crashReported_ = 0;    // the process is ending
    volatile LONG writerGone_ = 0;       // the writer crashed itself
    volatile LONG boxShown_ = 0;
    Request request_ = {};

    // Prepared by the writer thread before any report.
    Scoped::KernelHandle mapping_;
    CrashBlock* block_ = nullptr;
    internal::MiniDumpWriteDumpFunction* writeDump_ = nullptr;
    Watcher watcher_;
    bool watcherStarted_ = false;
    volatile LONG watcherStart_ = kIdle;
    Scoped::KernelHandle watcherStartEnded_;

    // Held only to copy a short text, never recursively, and it can be tried at crash time, when
    // its holder may be the thread that crashed. A critical section: the SRW lock's try came with
    // Windows 7.
    struct ContextLock {
        ContextLock() { ::InitializeCriticalSection(&section); }
        void Lock() { ::EnterCriticalSection(&section); }
        bool TryLock() { return ::TryEnterCriticalSection(&section) != FALSE; }
        void Unlock() { ::LeaveCriticalSection(&section); }
        CRITICAL_SECTION section;
    } contextLock_;
    char context_[internal::kCrashContextSize] = {};
    Annotation annotations_[internal::kCrashAnnotations] = {};
};

CrashHandler& Handler() {
    static CrashHandler* handler =
        new CrashHandler;  // never destroyed: a crash may come during exit
    return *handler;
}

// The player may keep the box open as long as they like; anything else is bounded.
void CrashHandler::WaitForReport() {
    HANDLE handles[] = {done_.Get(), writer_.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, kReportWait) == WAIT_TIMEOUT &&
           (boxShown_ || (block_ && block_->boxShown))) {
    }
}

// The folder the error log is in, full.
std::wstring LogFolder() {
    const wchar_t* log = GetErrorLogFileName();
    std::wstring name = log ? log : L"";
    std::wstring folder = FileUtils::ExtractFileDir(name);
    if (!FileUtils::IsAbsolutePath(name.c_str())) {
        std::wstring exeDir = FileUtils::GetExeDirW();
        folder = folder.empty() ? exeDir : exeDir + L"\\" + folder;
    }
    return folder;
}

// The executable's file version, "1.0.0.0", read from its resource without the version library.
void ReadVersion(char* out, size_t size) {
    ::StringCchCopyA(out, size, "unknown");
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    auto data = static_cast<const unsigned char*>(loaded ? ::LockResource(loaded) : nullptr);
    DWORD length = found ? ::SizeofResource(nullptr, found) : 0;
    for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= length; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, data + at, sizeof(info));
        if (info.dwSignature != 0xFEEF04BD) continue;
        ::StringCchPrintfA(out, size, "%lu.%lu.%lu.%lu", HIWORD(info.dwFileVersionMS),
                           LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                           LOWORD(info.dwFileVersionLS));
        return;
    }
}

bool CrashHandler::Start(const CrashReportSettings& settings) {
    program_ = settings.program ? settings.program : L"Crash";
    if (program_.size() >= internal::kCrashNameChars)
        program_.resize(internal::kCrashNameChars - 1);
    showBox_ = settings.boxCaption != nullptr;
    boxCaption_ = settings.boxCaption ? settings.boxCaption : L"";
    boxText_ = settings.boxText ? settings.boxText : L"";
    watcherName_ = settings.watcher ? settings.watcher : L"";
    fullMemory_ = settings.fullMemory;
    keep_ = std::clamp(settings.keep, 1, internal::kCrashKeepMost);
    inFilterSlot_ = ::TlsAlloc();
    asked_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    done_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    watcherStartEnded_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    writer_.Reset(::CreateThread(nullptr, 0, &ReportWriter, this, 0, &writerId_));
    if (!asked_ || !done_ || !watcherStartEnded_ || !writer_ || inFilterSlot_ == TLS_OUT_OF_INDEXES)
        return false;
    std::atexit(&AtExit);
    return true;
}

DWORD WINAPI OpenLog(void*) {
    internal::PrepareCrashLog();
    return 0;
}

// On the writer thread, before any report: what a report would otherwise have to get at crash
// time, when the crashed thread may hold the heap, the loader or the log.
void CrashHandler::Prepare() {
    // Opening the log takes the log's lock, which a thread that crashed early may hold for good:
    // the rest is prepared all the same, and such a report's line is left out.
    Scoped::KernelHandle opener(::CreateThread(nullptr, 0, &OpenLog, nullptr, 0, nullptr));
    if (opener) ::WaitForSingleObject(opener.Get(), kLogOpenWait);
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
    mapping_.Reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                        sizeof(CrashBlock), nullptr));
    if (mapping_)
        block_ = static_cast<CrashBlock*>(
            ::MapViewOfFile(mapping_.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CrashBlock)));
    if (!block_) {
        block_ = static_cast<CrashBlock*>(
            ::VirtualAlloc(nullptr, sizeof(CrashBlock), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        mapping_.Reset();
    }
    if (block_) {
        CrashBlock& block = *block_;
        std::wstring folder = LogFolder();
        internal::ToLongPath((folder + L"\\crashes").c_str(), block.folder,
                             internal::kCrashPathChars);
        const wchar_t* log = GetErrorLogFileName();
        std::wstring logName = log ? log : L"";
        internal::ToLongPath(
            (folder + L"\\" + logName.substr(logName.find_last_of(L"\\/") + 1)).c_str(),
            block.errorLog, internal::kCrashPathChars);
        ::StringCchCopyW(block.program, internal::kCrashNameChars, program_.c_str());
        ReadVersion(block.version, sizeof(block.version));
        ::WideCharToMultiByte(CP_ACP, 0, ::GetCommandLineW(), -1, block.commandLine,
                              sizeof(block.commandLine), nullptr, nullptr);
        block.commandLine[sizeof(block.commandLine) - 1] = '\0';
        block.keep = keep_;
        block.fullMemory = fullMemory_ ? TRUE : FALSE;
        block.showBox = showBox_ ? TRUE : FALSE;
        ::StringCchCopyW(block.boxCaption, ARRAYSIZE(block.boxCaption), boxCaption_.c_str());
        ::StringCchCopyW(block.boxText, ARRAYSIZE(block.boxText), boxText_.c_str());
    }
    if (mapping_) StartWatcher();
    writeDump_ = internal::LoadSystemMiniDumpWriteDump();
}

void CrashHandler::StartWatcher() {
    if (watcherName_.empty()) return;
    std::wstring path = FileUtils::GetExeDirW() + L"\\" + watcherName_;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
    Watcher& w = watcher_;
    w.ask.Reset(::CreateEventW(&inherited, FALSE, FALSE, nullptr));
    w.dumped.Reset(::CreateEventW(&inherited, FALSE, FALSE, nullptr));
    w.logged.Reset(::CreateEventW(&inherited, FALSE, FALSE, nullptr));
    w.finished.Reset(::CreateEventW(&inherited, FALSE, FALSE, nullptr));
    w.ready.Reset(::CreateEventW(&inherited, TRUE, FALSE, nullptr));
    if (!w.ask || !w.dumped || !w.logged || !w.finished || !w.ready) return;
    auto number = [](uintptr_t value) { return L" " + std::to_wstring(value); };
    auto handle = [&number](HANDLE value) { return number(reinterpret_cast<uintptr_t>(value)); };
    std::wstring line = L"\"" + path + L"\"" + handle(mapping_.Get()) +
                        number(::GetCurrentProcessId()) + handle(w.ask.Get()) +
                        handle(w.dumped.Get()) + handle(w.logged.Get()) + handle(w.finished.Get()) +
                        handle(w.ready.Get());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    // A process that ends while it starts the watcher would leave it half made, never to run: the
    // exit waits for a start under way, and no start begins once the exit has.
    if (::InterlockedCompareExchange(&watcherStart_, kStarting, kIdle) != kIdle) return;
    BOOL created = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                                    &startup, &started);
    ::InterlockedExchange(&watcherStart_, kIdle);
    ::SetEvent(watcherStartEnded_.Get());
    if (!created) return;
    ::CloseHandle(started.hThread);
    w.process.Reset(started.hProcess);
    watcherStarted_ = true;
}

void CrashHandler::AtExit() {
    CrashHandler& handler = Handler();
    if (::InterlockedCompareExchange(&handler.watcherStart_, kClosed, kIdle) == kStarting)
        ::WaitForSingleObject(handler.watcherStartEnded_.Get(), kWatcherStartWait);
}

// Ready, and still there: a watcher that ended leaves the report to this process.
bool CrashHandler::WatcherReady() {
    if (!watcherStarted_) return false;
    HANDLE handles[] = {watcher_.ready.Get(), watcher_.process.Get()};
    return ::WaitForMultipleObjects(2, handles, FALSE, kWatcherReadyWait) == WAIT_OBJECT_0 &&
           ::WaitForSingleObject(watcher_.process.Get(), 0) == WAIT_TIMEOUT;
}

// The context line and the annotations are taken even when their lock stays held: the thread
// holding it may be the one that crashed, and each text ends within its own buffer.
void CrashHandler::TakeContext(CrashBlock& block) {
    DWORD start = ::GetTickCount();  // the difference holds across the 32-bit count's wrap
    bool locked = false;
    while (!(locked = contextLock_.TryLock()) && ::GetTickCount() - start < kAnnotationWait)
        ::Sleep(1);
    block.context[0] = block.annotations[0] = '\0';
    if (context_[0])
        ::StringCchPrintfA(block.context, sizeof(block.context), "Crash context: %s\r\n", context_);
    context_[0] = '\0';
    char* end = block.annotations;
    size_t left = sizeof(block.annotations);
    for (const Annotation& annotation : annotations_) {
        if (annotation.name[0])
            ::StringCchPrintfExA(end, left, &end, &left, 0, "%s: %s\r\n", annotation.name,
                                 annotation.value);
    }
    if (locked) contextLock_.Unlock();
}

// On the writer thread: it has a stack of its own, and dbghelp reads the crashed thread best
// from outside it.
void CrashHandler::WriteReport() {
    Request& request = request_;
    DWORD code = request.pointers->ExceptionRecord->ExceptionCode;
    bool dumped = false;
    if (block_) {
        CrashBlock& block = *block_;
        block.pointers = reinterpret_cast<uintptr_t>(request.pointers);
        block.address =
            reinterpret_cast<uintptr_t>(request.pointers->ExceptionRecord->ExceptionAddress);
        block.code = code;
        block.threadId = request.threadId;
        block.kind = request.kind;
        ::StringCchCopyA(block.reason, sizeof(block.reason), request.reason ? request.reason : "");
        ::GetLocalTime(&block.time);
        TakeContext(block);
        block.logged = FALSE;

        bool watched = WatcherReady();
        if (watched) {
            ::SetEvent(watcher_.ask.Get());
            HANDLE handles[] = {watcher_.dumped.Get(), watcher_.process.Get()};
            DWORD waited = ::WaitForMultipleObjects(2, handles, FALSE, kDumpWait);
            dumped = waited == WAIT_OBJECT_0;
            watched = waited != WAIT_OBJECT_0 + 1;  // a watcher that died leaves it to us
            if (!dumped && watched) {
                block.dumpWritten = FALSE;
                ::StringCchCopyA(block.failure, sizeof(block.failure),
                                 "the watcher did not finish it in time");
                internal::FormatCrashLine(block, ::GetCurrentProcess());
            }
        }
        if (!watched)
            internal::WriteCrashFiles(block, ::GetCurrentProcess(), ::GetCurrentProcessId(), false,
                                      writeDump_);
        block.logged =
            internal::WriteCrashLine(block.line, kLineWait, block.threadId) ? TRUE : FALSE;
        if (block.context[0] && block.logged)
            internal::WriteCrashLine(block.context, kLineWait, block.threadId);
        if (watched && dumped) {
            // The watcher finishes the files and shows the player's box; the player may keep it
            // open as long as they like.
            ::SetEvent(watcher_.logged.Get());
            HANDLE handles[] = {watcher_.finished.Get(), watcher_.process.Get()};
            while (::WaitForMultipleObjects(2, handles, FALSE, kFinishWait) == WAIT_TIMEOUT &&
                   block.boxShown) {
            }
        } else if (!watched) {
            internal::FinishCrashFiles(block);
            if (request.kind == internal::CrashKind::Crash && block.showBox) {
                ::InterlockedExchange(&boxShown_, 1);
                ShowMessageBox(internal::CrashBoxText(block), block.boxCaption,
                               MB_OK | MB_ICONERROR);
                ::InterlockedExchange(&boxShown_, 0);
            }
        }
    }
    if (request.kind != internal::CrashKind::Crash) return;

    ::InterlockedExchange(&crashReported_, 1);
    // The writer ends the process itself, with the crash's own code, where the crashed thread
    // cannot: the log's lock it may hold would stop the process's exit, or it has no stack left
    // for the system's handling. Otherwise the system's handling of the crash goes on, and the
    // writer ends the process only when that stops on a lock the crashed thread holds.
    if ((block_ && !block_->logged) || code == EXCEPTION_STACK_OVERFLOW)
        ::TerminateProcess(::GetCurrentProcess(), code);
    ::SetEvent(done_.Get());
    ::Sleep(kSystemHandlingWait);
    ::TerminateProcess(::GetCurrentProcess(), code);
}

DWORD WINAPI CrashHandler::ReportWriter(void* self) {
    auto& handler = *static_cast<CrashHandler*>(self);
    handler.Prepare();
    for (;;) {
        ::WaitForSingleObject(handler.asked_.Get(), INFINITE);
        handler.WriteReport();
        ::SetEvent(handler.done_.Get());
    }
}

// On the thread the report is about: it hands the report to the writer and waits, taking no lock
// and allocating nothing. An on-demand report hands its dump's path out before the next report
// may overwrite it.
void CrashHandler::Report(EXCEPTION_POINTERS* pointers, const char* reason,
                          internal::CrashKind kind, std::wstring* dumpPath) {
    if (!installed_) return;
    DWORD self = ::GetCurrentThreadId();
    if (self == writerId_) {
        // The writer crashed while writing: the crashed thread goes on without it.
        ::InterlockedExchange(&writerGone_, 1);
        ::SetEvent(done_.Get());
        for (;;) ::Sleep(INFINITE);
    }
    // One report at a time, taken by an exchange rather than a lock: a crashing thread must see
    // that it is the owner already (it crashed again inside its own report), and must never sleep
    // on a kernel object that the thread it waits for may have left held.
    for (;;) {
        if (crashReported_) return;  // the process is ending with the first crash's report
        LONG owner = ::InterlockedCompareExchange(&reportingThread_, static_cast<LONG>(self), 0);
        if (owner == 0) break;
        if (owner == static_cast<LONG>(self)) {
            // Crashed again while handing its own report over: the writer goes on with it.
            WaitForReport();
            return;
        }
        ::Sleep(10);
    }
    if (writerGone_) return;

    request_ = {pointers, self, reason, kind};
    ::ResetEvent(done_.Get());
    ::SetEvent(asked_.Get());
    WaitForReport();
    if (kind != internal::CrashKind::OnDemand) return;
    if (dumpPath && block_ && block_->dumpWritten)
        *dumpPath = internal::CrashDisplayPath(block_->dumpPath);
    ::InterlockedExchange(&reportingThread_, 0);
}

bool FilterStillLoaded(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    MEMORY_BASIC_INFORMATION info = {};
    return ::VirtualQuery(reinterpret_cast<const void*>(filter), &info, sizeof(info)) &&
           info.State == MEM_COMMIT && info.Type == MEM_IMAGE;
}

LONG CrashHandler::Filter(EXCEPTION_POINTERS* pointers) {
    // Reached again through a chained filter that hands on to the filter it replaced: ours.
    if (::TlsGetValue(inFilterSlot_)) return EXCEPTION_CONTINUE_SEARCH;
    ::TlsSetValue(inFilterSlot_, this);
    // A filter installed before this one (the C runtime's turns exceptions into signals) may
    // still resolve the exception, which is then no crash.
    LONG action = EXCEPTION_CONTINUE_SEARCH;
    if (previousFilter_) action = previousFilter_(pointers);
    if (action == EXCEPTION_CONTINUE_SEARCH) {
        Report(pointers, nullptr, internal::CrashKind::Crash);
        // Then the filters that modules put in front since, newest first.
        for (LONG i = chainedCount_ - 1; i >= 0 && action == EXCEPTION_CONTINUE_SEARCH; --i) {
            if (FilterStillLoaded(chained_[i])) action = chained_[i](pointers);
        }
    }
    ::TlsSetValue(inFilterSlot_, nullptr);
    return action;
}

// Where a report without an exception of its own happened: on x86-64, the first caller outside
// this module and the C runtime, from the unwind tables. x86 code built without frame pointers
// leaves no chain that can be walked safely, so there it is the handler's caller.
void* FirstForeignCaller(void* handlerCaller) {
#if defined(__x86_64__)
    auto moduleAt = [](const void* address) {
        MEMORY_BASIC_INFORMATION info = {};
        return ::VirtualQuery(address, &info, sizeof(info)) ? info.AllocationBase : nullptr;
    };
    void* own = moduleAt(reinterpret_cast<const void*>(&FirstForeignCaller));
    void* runtime = nullptr;
    if (HMODULE msvcrt = ::GetModuleHandleW(L"msvcrt.dll"))
        runtime = moduleAt(reinterpret_cast<const void*>(::GetProcAddress(msvcrt, "abort")));
    void* frames[62] = {};
    USHORT count = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        void* module = moduleAt(frames[i]);
        if (module != own && module != runtime) return frames[i];
    }
#endif
    return handlerCaller;
}

// A report of the calling thread's state, for a failure that raised no exception.
[[gnu::noinline]] void ReportHere(DWORD code, const char* reason, internal::CrashKind kind,
                                  std::wstring* dumpPath = nullptr) {
    CONTEXT context = {};
    ::RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = FirstForeignCaller(__builtin_return_address(0));
    EXCEPTION_POINTERS pointers = {&record, &context};
    Handler().Report(&pointers, reason, kind, dumpPath);
}

// abort then ends the process with exit code 3.
void __cdecl OnAbort(int) { ReportHere(kAbortCode, "abort", internal::CrashKind::Crash); }

// Ends as abort would, without the runtime's own message after the report.
void OnTerminate() {
    ReportHere(kAbortCode, "std::terminate", internal::CrashKind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

void __cdecl OnPureCall() {
    ReportHere(kAbortCode, "pure virtual call", internal::CrashKind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                uintptr_t) {
    ReportHere(kInvalidParameterCode, "invalid parameter", internal::CrashKind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), kInvalidParameterCode);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
    return Handler().Filter(pointers);
}

void CrashHandler::Install(const CrashReportSettings& settings) {
    static const bool started = [this, &settings] {
        if (!Start(settings)) return false;
        previousFilter_ = ::SetUnhandledExceptionFilter(&OnUnhandledException);
        std::signal(SIGABRT, &OnAbort);
        std::set_terminate(&OnTerminate);
        // Straight from the runtime's DLL, which every module shares: mingw-w64's import library
        // keeps handlers of its own under these names.
        if (HMODULE runtime = ::GetModuleHandleW(L"msvcrt.dll")) {
            if (auto set = GetProcAs<_purecall_handler(__cdecl*)(_purecall_handler)>(
                    runtime, "_set_purecall_handler"))
                set(&OnPureCall);
            if (auto set =
                    GetProcAs<_invalid_parameter_handler(__cdecl*)(_invalid_parameter_handler)>(
                        runtime, "_set_invalid_parameter_handler"))
                set(&OnInvalidParameter);
        }
        ::InterlockedExchange(&installed_, 1);
        return true;
    }();
    if (!started) return;
    // Back in front of the filters installed since; the first call's previous filter stays the
    // one it hands on to first, and a filter found in front is called after the report.
    LPTOP_LEVEL_EXCEPTION_FILTER front = ::SetUnhandledExceptionFilter(&OnUnhandledException);
    if (!front || front == &OnUnhandledException || front == previousFilter_) return;
    for (LONG i = 0; i < chainedCount_; ++i)
        if (chained_[i] == front) return;
    if (chainedCount_ < kMaxChained) {
        chained_[chainedCount_] = front;
        ::InterlockedIncrement(&chainedCount_);
    }
}

void CrashHandler::AddContext(const char* line) {
    contextLock_.Lock();
    ::StringCchCopyA(context_, sizeof(context_), line ? line : "");
    contextLock_.Unlock();
}

bool CrashHandler::SetAnnotation(const char* name, const char* value) {
    if (!name || !name[0]) return false;
    char key[internal::kCrashAnnotationName];
    ::StringCchCopyA(key, sizeof(key), name);
    bool remove = !value || !value[0];
    contextLock_.Lock();
    Annotation* slot = nullptr;
    for (Annotation& annotation : annotations_) {
        if (std::strcmp(annotation.name, key) == 0) {
            slot = &annotation;
            break;
        }
        if (!slot && !annotation.name[0] && !remove) slot = &annotation;
    }
    if (slot && remove && std::strcmp(slot->name, key) == 0) {
        slot->name[0] = slot->value[0] = '\0';
    } else if (slot && !remove) {
        ::StringCchCopyA(slot->value, sizeof(slot->value), value);
        ::StringCchCopyA(slot->name, sizeof(slot->name), key);
    }
    contextLock_.Unlock();
    return remove || slot != nullptr;
}

std::wstring CrashHandler::WriteOnDemand(const char* reason) {
    if (!installed_) return std::wstring();
    std::wstring dumpPath;
    ReportHere(kAbortCode, reason ? reason : "report", internal::CrashKind::OnDemand, &dumpPath);
    return dumpPath;
}

const internal::SharedCrash ownCrash = {
    StdLib::internal::HeaderFor<internal::SharedCrash>(internal::kSharedCrashVersion),
    [](const CrashReportSettings& settings) { Handler().Install(settings); },
    [] { return Handler().IsInstalled(); },
    [](const char* line) { Handler().AddContext(line); },
    [](const char* name, const char* value) { return Handler().SetAnnotation(name, value); },
    [](const char* reason) { return Handler().WriteOnDemand(reason); },
    [] { return LogFolder() + L"\\crashes"; },
};

}  // namespace

namespace internal {
K2_PROCESS_TABLE(ProcessCrash, Kelvarn2SharedCrash, ownCrash)
}

// What the program calls goes to the process's handler.
void InstallCrashHandler(const CrashReportSettings& settings) {
    internal::ProcessCrash().install(settings);
}
bool IsCrashHandlerInstalled() { return internal::ProcessCrash().installed(); }
void AddCrashContext(const char* line) { internal::ProcessCrash().addContext(line); }
bool SetCrashAnnotation(const char* name, const char* value) {
    return internal::ProcessCrash().setAnnotation(name, value);
}
std::wstring WriteCrashDump(const char* reason) {
    return internal::ProcessCrash().writeDump(reason);
}
std::wstring GetCrashFolder() { return internal::ProcessCrash().folder(); }
std::wstring GetLogFolder() { return FileUtils::ExtractFileDir(GetCrashFolder()); }

}  // namespace LogManager
