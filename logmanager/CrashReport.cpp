#include "logmanager/CrashReport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "Std/Platform.h"
// The process list, for a watcher whose start cannot finish.
#include <winternl.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "Std/internal/ModuleImage.h"
#include "Std/internal/ProcessCopy.h"
#include "logmanager/Clock.h"
#include "logmanager/FileOutput.h"
#include "logmanager/LogFileNames.h"
#include "logmanager/LogManager.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/CrashWriter.h"
#include "logmanager/internal/LogLock.h"
#include "logmanager/internal/RuntimeFailures.h"
#include "logmanager/internal/SharedCrash.h"
#include "logmanager/internal/WatcherIdentity.h"
#include "logmanager/internal/WatcherProtocol.h"

namespace LogManager {
namespace {

using internal::CrashBlock;

// What Windows reports for abort and for an invalid C runtime parameter.
constexpr DWORD kAbortCode = 0x40000015;             // STATUS_FATAL_APP_EXIT
constexpr DWORD kInvalidParameterCode = 0xC0000417;  // STATUS_INVALID_CRUNTIME_PARAMETER
// A crash early in the start waits this long for the watcher's start and for it to be ready.
constexpr DWORD kPreparedWait = 3000;
constexpr DWORD kWatcherReadyWait = 5000;
// The watcher takes a report up at once; one that does not is not answering, and one that has not
// written the files by then will not: the report is then written here.
constexpr DWORD kWatcherAnswerWait = 2000;
constexpr DWORD kDumpWait = 11000;
constexpr DWORD kFinishWait = 5000;
constexpr DWORD kReportWait = 60000;
constexpr DWORD kAnnotationWait = 100;
constexpr DWORD kWatcherStartWait = 2000;
// Whatever the crashed thread holds, the process ends this long after a crash, the player's box
// aside: a report not made by then leaves its line and a text written below the Win32 layer.
constexpr DWORD kReportDeadline = 13500;
constexpr DWORD kProcessDeadline = 14500;
// The system's own handling of a crash, after the report (a debugger, the error reporting), has
// at least this long before the process is ended.
constexpr DWORD kSystemHandlingWait = 2000;
constexpr int kMaxChained = 8;
constexpr size_t kProcessListSize = 256 * 1024;
// A freed module's threads are told to end and leave its code at once; the teardown, under the
// loader lock, waits no longer for each.
constexpr DWORD kLeaveWait = 500;
// The report's threads start within this long, unless the install waits under the loader lock,
// which their start needs.
constexpr DWORD kThreadStartWait = 1000;

// The exit code of a crash, as the process would have ended without the handler: abort's is 3.
UINT ExitCodeOf(DWORD code) { return code == kAbortCode ? 3 : code; }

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

// The game's side of Kelvarn2Watcher.exe (logmanager/internal/WatcherProtocol.h): the watcher's
// start, its word that it is ready, the hand-over of a report with the watcher's answers, and its
// end. A program under the watcher's name that does not answer as the watcher does is not ours and
// is not kept running beside the game.
class WatcherClient {
public:
    // Made with the handler, before any crash: `name` beside the executable (empty: none), and
    // what ending a start that cannot finish needs. False when that could not be made.
    bool Prepare(const std::wstring& name);
    // Off the start-up path: starts the watcher for the report block `mapping` and waits until it
    // says it is ready, or ends it.
    void Start(HANDLE mapping);
    // Ready, and still there; a watcher started and still not ready is ended.
    bool Ready();
    // Hands the report over; true once the watcher has written the files of this very report.
    bool Answers(CrashBlock& block);
    // Ends a watcher that did not answer in time, and deletes what it left of the report.
    void Drop(CrashBlock& block);
    // Once the error log has the line: the watcher finishes the files and shows the player's box,
    // which the player may keep open as long as they like.
    void Finish(const CrashBlock& block);
    // At crash time, a start whose creation waits on what the crashed thread holds.
    void EndStarting();
    // At the process's exit.
    void AtExit();
    // When the module that started it is freed: idle, it holds nothing of a report.
    void End();

private:
    enum : LONG { kIdle, kStarting, kClosed };
    using QueryFunction = LONG NTAPI(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);

    std::wstring name_;
    wchar_t file_[internal::kCrashNameChars] = {};
    Scoped::KernelHandle process_;
    Scoped::KernelHandle ask_, logged_, finished_, ready_;
    volatile bool started_ = false;
    volatile LONG start_ = kIdle;
    Scoped::KernelHandle startEnded_;
    void* volatile unanswered_ = nullptr;  // the watcher's process until it says it is ready
    LONG requests_ = 0;                    // the reports asked of it so far
    QueryFunction* queryProcesses_ = nullptr;
    void* processList_ = nullptr;
};

// The whole state of the handler, once per process.
class CrashHandler {
public:
    void Install(const CrashReportSettings& settings);
    bool IsInstalled() const { return installed_ != 0; }
    void AddContext(const char* line);
    bool SetAnnotation(const char* name, const char* value);
    std::wstring WriteOnDemand(const char* reason);

    // When the module that holds this copy is freed while the process goes on.
    void TearDown();

    // From the handlers.
    void Report(EXCEPTION_POINTERS* pointers, const char* reason, internal::CrashKind kind,
                std::wstring* dumpPath = nullptr);
    LONG Filter(EXCEPTION_POINTERS* pointers);

private:
    bool Start(const CrashReportSettings& settings);
    void PrepareBlock();
    void Prepare();
    void WriteReport();
    void TakeContext(CrashBlock& block);
    void WaitForReport();
    bool BoxShown() const { return block_ && block_->boxShown; }
    void WriteNoteAndEnd();
    static DWORD WINAPI ReportWriter(void* self);
    static DWORD WINAPI Preparer(void* self);
    static DWORD WINAPI Deadline(void* self);
    [[noreturn]] void LeaveModule();
    void EndThreads();
    void PutHandlersBack();
    static void AtExit();

    // Settings.
    std::wstring program_, boxCaption_, boxText_, boxTextUnsaved_;
    bool showBox_ = false;
    bool fullMemory_ = false;
    int keep_ = 10;

    // The filter before the first install, and those that modules put in front since.
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER chained_[kMaxChained] = {};
    volatile LONG chainedCount_ = 0;
    DWORD inFilterSlot_ = TLS_OUT_OF_INDEXES;  // set on a thread inside the filter's chain
    void* vectored_ = nullptr;

    // What the runtime had before, for a teardown to put back: the C runtime's DLL, which every
    // module shares, keeps them beyond the module.
    using PureCallSetter = _purecall_handler(__cdecl*)(_purecall_handler);
    using InvalidParameterSetter = _invalid_parameter_handler(__cdecl*)(_invalid_parameter_handler);
    using SignalHandler = void(__cdecl*)(int);
    SignalHandler previousAbort_ = SIG_ERR;
    PureCallSetter setPureCall_ = nullptr;
    InvalidParameterSetter setInvalidParameter_ = nullptr;
    _purecall_handler previousPureCall_ = nullptr;
    _invalid_parameter_handler previousInvalidParameter_ = nullptr;

    Scoped::KernelHandle asked_;  // a report is asked for
    Scoped::KernelHandle done_;   // the report is complete
    Scoped::KernelHandle writer_;
    DWORD writerId_ = 0;
    Scoped::KernelHandle deadline_;
    // A module's threads end where a teardown tells them, leaving its code for good.
    Scoped::KernelHandle quit_;
    Scoped::KernelHandle left_;     // a semaphore each thread releases as it leaves
    Scoped::KernelHandle running_;  // and as it reaches its own code
    PAPCFUNC exitThread_ = nullptr;
    HMODULE preparerHold_ = nullptr;    // the module, held while the preparer runs in it
    Scoped::KernelHandle crashed_;      // a crash is being reported: the deadline runs
    Scoped::KernelHandle reportEnded_;  // its report is complete
    Scoped::KernelHandle prepared_;     // the watcher is started (or could not be), dbghelp loaded
    volatile LONG crashCode_ = 0;
    volatile LONG lineWritten_ = 0;
    internal::CrashNoteFiles noteFiles_;

    volatile LONG installed_ = 0;
    volatile LONG tornDown_ = 0;
    volatile LONG reportingThread_ = 0;  // the thread whose report is being written
    volatile LONG crashReported_ = 0;    // the process is ending
    volatile LONG writerGone_ = 0;       // the writer crashed itself
    Request request_ = {};

    // Prepared by the writer thread before any report.
    Scoped::KernelHandle mapping_;
    CrashBlock* block_ = nullptr;
    internal::MiniDumpWriteDumpFunction* volatile writeDump_ = nullptr;
    WatcherClient watcher_;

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

// Never destroyed, as a crash may come during exit; in the module's own memory, which goes with
// it where a freed module's copy served itself.
CrashHandler* startedHandler = nullptr;  // once this copy's handler was installed

CrashHandler& Handler() {
    alignas(CrashHandler) static unsigned char storage[sizeof(CrashHandler)];
    static CrashHandler* handler = new (storage) CrashHandler;
    return *handler;
}

// The player may keep the box open as long as they like; anything else is bounded.
void CrashHandler::WaitForReport() {
    HANDLE handles[] = {done_.Get(), writer_.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, kReportWait) == WAIT_TIMEOUT && BoxShown()) {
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
    boxTextUnsaved_ = settings.boxTextUnsaved ? settings.boxTextUnsaved : boxText_;
    fullMemory_ = settings.fullMemory;
    keep_ = std::clamp(settings.keep, 1, internal::kCrashKeepMost);
    startedHandler = this;
    inFilterSlot_ = ::TlsAlloc();
    quit_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    left_.Reset(::CreateSemaphoreW(nullptr, 0, 2, nullptr));
    exitThread_ = GetProcAs<PAPCFUNC>(::GetModuleHandleW(L"kernel32.dll"), "ExitThread");
    asked_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    done_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    crashed_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    reportEnded_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    prepared_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Everything a report cannot do without is made here, before the game runs: the block, and
    // the threads that write the report and that end the process by its deadline. What takes
    // longer (the log, dbghelp, the watcher) is prepared off the start-up path.
    PrepareBlock();
    bool watcherPrepared = watcher_.Prepare(settings.watcher ? settings.watcher : L"");
    noteFiles_ = internal::LoadCrashNoteFiles();
    SYSTEMTIME now;
    ::GetLocalTime(&now);  // the time zone, read once before it is needed at crash time
    running_.Reset(::CreateSemaphoreW(nullptr, 0, 2, nullptr));
    writer_.Reset(::CreateThread(nullptr, 0, &ReportWriter, this, 0, &writerId_));
    deadline_.Reset(::CreateThread(nullptr, 512 * 1024, &Deadline, this,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    // A thread's start (its thread-local data, the modules' thread notifications) takes the heap
    // and the loader lock: the game runs only once both threads are past it, so that a crash that
    // holds either from the game's first instruction on still has the thread that ends it.
    unsigned long waitedFrom = ReadTickCount();
    for (HANDLE thread : {writer_.Get(), deadline_.Get()}) {
        unsigned long waited = ReadTickCount() - waitedFrom;
        if (thread && running_ && waited < kThreadStartWait)
            ::WaitForSingleObject(running_.Get(), kThreadStartWait - waited);
    }
    // A module's preparer holds the module until it is done: its work (loading dbghelp, starting
    // the watcher) cannot be told to stop, and it leaves as FreeLibraryAndExitThread lets it, out
    // of the module's code. A module freed meanwhile goes once the preparer is done.
    if (!StdLib::internal::InExecutable())
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCWSTR>(&Preparer), &preparerHold_);
    Scoped::KernelHandle preparer(::CreateThread(nullptr, 0, &Preparer, this, 0, nullptr));
    if (!preparer && preparerHold_) {
        ::FreeLibrary(preparerHold_);
        preparerHold_ = nullptr;
    }
    if (!asked_ || !done_ || !crashed_ || !reportEnded_ || !prepared_ || !watcherPrepared ||
        !writer_ || !deadline_ || !block_ || inFilterSlot_ == TLS_OUT_OF_INDEXES || !quit_ ||
        !left_ || !exitThread_)
        return false;
    if (!preparer) ::SetEvent(prepared_.Get());
    std::atexit(&AtExit);
    return true;
}

void CrashHandler::PrepareBlock() {
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, FALSE};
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
    if (!block_) return;
    CrashBlock& block = *block_;
    std::wstring folder = LogFolder();
    internal::ToLongPath((folder + L"\\crashes").c_str(), block.folder, internal::kCrashPathChars);
    auto inFolder = [&folder](const wchar_t* log) {
        std::wstring name = log ? log : L"";
        return folder + L"\\" + name.substr(name.find_last_of(L"\\/") + 1);
    };
    internal::ToLongPath(inFolder(GetErrorLogFileName()).c_str(), block.errorLog,
                         internal::kCrashPathChars);
    internal::ToLongPath(inFolder(GetDebugLogFileName()).c_str(), block.debugLog,
                         internal::kCrashPathChars);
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
    ::StringCchCopyW(block.boxTextUnsaved, ARRAYSIZE(block.boxTextUnsaved),
                     boxTextUnsaved_.c_str());
}

// Off the start-up path, before any report: what a report would otherwise have to get at crash
// time, when the crashed thread may hold the heap, the loader or the log.
void CrashHandler::Prepare() {
    // dbghelp first: a crash whose watcher is late or not ours is written here.
    writeDump_ = internal::LoadSystemMiniDumpWriteDump(::GetCurrentProcess());
    if (mapping_) watcher_.Start(mapping_.Get());
    ::SetEvent(prepared_.Get());
}

DWORD WINAPI CrashHandler::Preparer(void* self) {
    auto& handler = *static_cast<CrashHandler*>(self);
    handler.Prepare();
    if (HMODULE held = handler.preparerHold_) ::FreeLibraryAndExitThread(held, 0);
    return 0;
}

bool WatcherClient::Prepare(const std::wstring& name) {
    name_ = name;
    ::StringCchCopyW(file_, ARRAYSIZE(file_), name_.substr(name_.find_last_of(L"\\/") + 1).c_str());
    processList_ =
        ::VirtualAlloc(nullptr, kProcessListSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"))
        queryProcesses_ = GetProcAs<QueryFunction*>(ntdll, "NtQuerySystemInformation");
    startEnded_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(startEnded_);
}

void WatcherClient::Start(HANDLE mapping) {
    if (name_.empty()) return;
    std::wstring path = FileUtils::GetExeDirW() + L"\\" + name_;
    // Another program under the watcher's name is never started, nor another release's watcher:
    // the reports are then written here, as without one.
    if (!internal::IsWatcherOfThisBuild(path.c_str())) return;
    ask_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    logged_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    finished_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ask_ || !logged_ || !finished_ || !ready_) return;
    internal::WatcherHandles handles;
    handles.gameId = ::GetCurrentProcessId();
    handles.block = mapping;
    handles.ask = ask_.Get();
    handles.logged = logged_.Get();
    handles.finished = finished_.Get();
    handles.ready = ready_.Get();
    std::wstring line = L"\"" + path + L"\" " + internal::FormatWatcherArguments(handles);
    // No standard handles either: a watcher must not keep the game's output open after it.
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started = {};
    // A process that ends while it starts the watcher would leave it half made, never to run: the
    // exit waits for a start under way, and no start begins once the exit has.
    if (::InterlockedCompareExchange(&start_, kStarting, kIdle) != kIdle) return;
    BOOL created = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                                    CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                                    &startup, &started);
    if (created) ::InterlockedExchangePointer(&unanswered_, started.hProcess);
    ::InterlockedExchange(&start_, kIdle);
    ::SetEvent(startEnded_.Get());
    if (!created) return;
    ::CloseHandle(started.hThread);
    process_.Reset(started.hProcess);
    HANDLE handles2[] = {ready_.Get(), process_.Get()};
    bool ready = ::WaitForMultipleObjects(2, handles2, FALSE, kWatcherReadyWait) == WAIT_OBJECT_0;
    if (!::InterlockedExchangePointer(&unanswered_, nullptr)) return;  // the exit ended it
    if (!ready) {
        ::TerminateProcess(process_.Get(), 1);
        return;
    }
    started_ = true;
}

void WatcherClient::AtExit() {
    if (::InterlockedCompareExchange(&start_, kClosed, kIdle) == kStarting)
        ::WaitForSingleObject(startEnded_.Get(), kWatcherStartWait);
    // Started, but not yet ready: it may not be the watcher, and it does not outlive the game.
    if (HANDLE started = ::InterlockedExchangePointer(&unanswered_, nullptr))
        ::TerminateProcess(started, 1);
}

void WatcherClient::End() {
    started_ = false;
    ::InterlockedExchange(&start_, kClosed);
    if (HANDLE started = ::InterlockedExchangePointer(&unanswered_, nullptr))
        ::TerminateProcess(started, 0);
    if (process_) ::TerminateProcess(process_.Get(), 0);
    for (Scoped::KernelHandle* handle :
         {&process_, &ask_, &logged_, &finished_, &ready_, &startEnded_})
        handle->Reset();
    if (processList_) ::VirtualFree(processList_, 0, MEM_RELEASE);
    processList_ = nullptr;
    std::wstring().swap(name_);
}

void CrashHandler::AtExit() {
    CrashHandler& handler = Handler();
    if (!handler.tornDown_) handler.watcher_.AtExit();
}

// A watcher that ended leaves the report to this process.
bool WatcherClient::Ready() {
    if (started_) return ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
    // Started and still not ready: the report is the game's, and the program does not outlive it.
    if (HANDLE started = ::InterlockedExchangePointer(&unanswered_, nullptr))
        ::TerminateProcess(started, 1);
    return false;
}

// Waits until `field` names the report `id`; false when the watcher ended or let `wait` pass.
bool AnsweredBy(HANDLE watcher, volatile LONG& field, LONG id, DWORD wait) {
    unsigned long began = ReadTickCount();
    while (field != id) {
        if (::WaitForSingleObject(watcher, 10) != WAIT_TIMEOUT) return false;
        if (ReadTickCount() - began >= wait) return false;
    }
    return true;
}

bool WatcherClient::Answers(CrashBlock& block) {
    LONG id = ++requests_;
    block.dumpPath[0] = block.textPath[0] = L'\0';
    ::InterlockedExchange(&block.request, id);
    ::SetEvent(ask_.Get());
    HANDLE process = process_.Get();
    return AnsweredBy(process, block.accepted, id, kWatcherAnswerWait) &&
           AnsweredBy(process, block.answered, id, kDumpWait);
}

void WatcherClient::Finish(const CrashBlock& block) {
    ::SetEvent(logged_.Get());
    HANDLE handles[] = {finished_.Get(), process_.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, kFinishWait) == WAIT_TIMEOUT &&
           block.boxShown) {
    }
}

// Ended so that it cannot write into the block the report is now written from, and not asked
// again.
void WatcherClient::Drop(CrashBlock& block) {
    started_ = false;
    ::TerminateProcess(process_.Get(), 1);
    ::WaitForSingleObject(process_.Get(), kWatcherStartWait);
    if (block.accepted == block.request && block.dumpPath[0]) {
        ::StringCchPrintfW(block.scratch, internal::kCrashScratchChars, L"%ls.tmp", block.dumpPath);
        ::DeleteFileW(block.scratch);
        if (block.textPath[0] && ::GetFileAttributesW(block.dumpPath) == INVALID_FILE_ATTRIBUTES)
            ::DeleteFileW(block.textPath);
    }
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

    using internal::DumpWriter;
    // A crash early in the start waits a little for the watcher's start.
    ::WaitForSingleObject(prepared_.Get(), kPreparedWait);
    DumpWriter writer = watcher_.Ready() ? DumpWriter::Watcher : DumpWriter::Game;
    if (writer == DumpWriter::Watcher && !watcher_.Answers(block)) {
        watcher_.Drop(block);
        writer = DumpWriter::Game;
    }
    if (writer == DumpWriter::Game)
        internal::WriteCrashFiles(block, ::GetCurrentProcess(), ::GetCurrentProcessId(), writer,
                                  writeDump_);
    block.logged =
        internal::AppendCrashLine(block, noteFiles_, block.line, ReadTickCount() - GetStartTick())
            ? TRUE
            : FALSE;
    if (block.logged) ::InterlockedExchange(&lineWritten_, 1);
    if (block.context[0] && block.logged)
        internal::AppendCrashLine(block, noteFiles_, block.context,
                                  ReadTickCount() - GetStartTick());
    if (writer == DumpWriter::Watcher) {
        watcher_.Finish(block);
    } else {
        internal::FinishCrashFiles(block);
        internal::ShowCrashBox(block, 0);
    }
    if (request.kind != internal::CrashKind::Crash) return;

    ::InterlockedExchange(&crashReported_, 1);
    // The writer ends the process itself, with the crash's own code, where the crashed thread
    // cannot: the log's lock it may hold would stop the process's exit, or it has no stack left
    // for the system's handling. Otherwise the system's handling of the crash goes on, within the
    // deadline.
    if (!block.logged || code == EXCEPTION_STACK_OVERFLOW)
        ::TerminateProcess(::GetCurrentProcess(), ExitCodeOf(code));
    ::SetEvent(reportEnded_.Get());
}

DWORD WINAPI CrashHandler::ReportWriter(void* self) {
    auto& handler = *static_cast<CrashHandler*>(self);
    ::ReleaseSemaphore(handler.running_.Get(), 1, nullptr);
    for (;;) {
        HANDLE waits[] = {handler.asked_.Get(), handler.quit_.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            handler.LeaveModule();
        handler.WriteReport();
        ::SetEvent(handler.done_.Get());
    }
}

// Ends the calling thread without its running this module's code again: its end cannot be waited
// for under the loader lock that the teardown holds, as the thread's detach takes that lock. The
// exit is queued to the thread itself and runs inside the wait that tells the teardown it left,
// from which it never returns.
void CrashHandler::LeaveModule() {
    ::QueueUserAPC(exitThread_, ::GetCurrentThread(), 0);
    ::SignalObjectAndWait(left_.Get(), ::GetCurrentThread(), INFINITE, TRUE);
    ::ExitThread(0);
}

// A report that could not be made in time: the line and a text, written without the heap, the
// loader or the log's lock, then the end of the process with the crash's code.
void CrashHandler::WriteNoteAndEnd() {
    const EXCEPTION_RECORD& record = *request_.pointers->ExceptionRecord;
    if (!lineWritten_) {
        internal::CrashNote note = {
            record.ExceptionCode, reinterpret_cast<uintptr_t>(record.ExceptionAddress),
            request_.threadId, request_.reason, "the report could not be made in time"};
        internal::WriteCrashNote(*block_, noteFiles_, ::GetCurrentProcessId(), note,
                                 ReadTickCount() - GetStartTick());
    }
    watcher_.EndStarting();
    ::TerminateProcess(::GetCurrentProcess(), ExitCodeOf(static_cast<DWORD>(crashCode_)));
}

bool SameName(const UNICODE_STRING& name, const wchar_t* file) {
    size_t length = name.Length / sizeof(wchar_t);
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (size_t i = 0; i < length; ++i, ++file)
        if (!*file || lower(name.Buffer[i]) != lower(*file)) return false;
    return !*file;
}

// A watcher whose start waits on what the crashed thread holds (its creation takes the process
// heap) would be left half made, never to run, when the process ends: it is ended by its entry in
// the process list, which the kernel keeps.
void WatcherClient::EndStarting() {
    if (start_ != kStarting || !queryProcesses_ || !processList_) return;
    ULONG length = 0;
    if (queryProcesses_(SystemProcessInformation, processList_, kProcessListSize, &length) < 0)
        return;
    auto* entry = static_cast<const SYSTEM_PROCESS_INFORMATION*>(processList_);
    for (;;) {
        if (reinterpret_cast<uintptr_t>(entry->InheritedFromUniqueProcessId) ==
                ::GetCurrentProcessId() &&
            entry->ImageName.Buffer && SameName(entry->ImageName, file_)) {
            Scoped::KernelHandle watcher(::OpenProcess(
                PROCESS_TERMINATE, FALSE,
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(entry->UniqueProcessId))));
            if (watcher) ::TerminateProcess(watcher.Get(), 1);
        }
        if (!entry->NextEntryOffset) break;
        entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(
            reinterpret_cast<const char*>(entry) + entry->NextEntryOffset);
    }
}

// From a crash on, the process ends within its deadline whatever the crashed thread holds; the
// player's box, while it is up, holds the deadline back.
DWORD WINAPI CrashHandler::Deadline(void* self) {
    auto& handler = *static_cast<CrashHandler*>(self);
    ::ReleaseSemaphore(handler.running_.Get(), 1, nullptr);
    HANDLE waits[] = {handler.crashed_.Get(), handler.quit_.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) handler.LeaveModule();
    unsigned long began = ReadTickCount();
    while (::WaitForSingleObject(handler.reportEnded_.Get(), 100) == WAIT_TIMEOUT) {
        if (handler.BoxShown()) began = ReadTickCount();
        if (ReadTickCount() - began >= kReportDeadline) handler.WriteNoteAndEnd();
    }
    unsigned long ended = ReadTickCount();
    while (ReadTickCount() - began < kProcessDeadline ||
           ReadTickCount() - ended < kSystemHandlingWait)
        ::Sleep(100);
    ::TerminateProcess(::GetCurrentProcess(), ExitCodeOf(static_cast<DWORD>(handler.crashCode_)));
    return 0;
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
    if (kind == internal::CrashKind::Crash) {
        ::InterlockedExchange(&crashCode_,
                              static_cast<LONG>(pointers->ExceptionRecord->ExceptionCode));
        ::SetEvent(crashed_.Get());
    }
    ::ResetEvent(done_.Get());
    ::SetEvent(asked_.Get());
    WaitForReport();
    if (kind != internal::CrashKind::OnDemand) return;
    if (dumpPath && block_->dumpWriter != internal::DumpWriter::Nobody)
        *dumpPath = internal::CrashDisplayPath(block_->dumpPath);
    ::InterlockedExchange(&reportingThread_, 0);
}

bool FilterStillLoaded(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    return StdLib::internal::ImageHolding(reinterpret_cast<const void*>(filter)).base != nullptr;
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
        return StdLib::internal::ImageHolding(address).base;
    };
    const void* own = moduleAt(reinterpret_cast<const void*>(&FirstForeignCaller));
    const void* runtime = nullptr;
    if (HMODULE msvcrt = ::GetModuleHandleW(L"msvcrt.dll"))
        runtime = moduleAt(reinterpret_cast<const void*>(::GetProcAddress(msvcrt, "abort")));
    void* frames[62] = {};
    USHORT count = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        const void* module = moduleAt(frames[i]);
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
void ReportFailure(const char* reason) {
    if (!Handler().IsInstalled()) return;
    ReportHere(kAbortCode, reason, internal::CrashKind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

void __cdecl OnPureCall() { ReportFailure(internal::kPureCallReason); }

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                uintptr_t) {
    ReportHere(kInvalidParameterCode, "invalid parameter", internal::CrashKind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), kInvalidParameterCode);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
    return Handler().Filter(pointers);
}

// A stack overflow is reported as it is raised, before the search for a handler: what is left of
// the thread's stack holds this call and the hand-over to the writer, whose stack is its own, but
// not the deeper way to the unhandled-exception filter (a 64-bit thread whose frames are small
// overflows again on it, and hangs).
LONG WINAPI OnRaisedException(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        Handler().Report(pointers, nullptr, internal::CrashKind::Crash);
    return EXCEPTION_CONTINUE_SEARCH;
}

void CrashHandler::Install(const CrashReportSettings& settings) {
    static const bool started = [this, &settings] {
        if (!Start(settings)) return false;
        previousFilter_ = ::SetUnhandledExceptionFilter(&OnUnhandledException);
        vectored_ = ::AddVectoredExceptionHandler(1, &OnRaisedException);
        previousAbort_ = std::signal(SIGABRT, &OnAbort);
        std::set_terminate(&internal::OnTerminate);
        internal::ownFailureReport = &ReportFailure;
        // Straight from the runtime's DLL, which every module shares: mingw-w64's import library
        // keeps handlers of its own under these names.
        if (HMODULE runtime = ::GetModuleHandleW(L"msvcrt.dll")) {
            setPureCall_ = GetProcAs<PureCallSetter>(runtime, "_set_purecall_handler");
            setInvalidParameter_ =
                GetProcAs<InvalidParameterSetter>(runtime, "_set_invalid_parameter_handler");
            if (setPureCall_) previousPureCall_ = setPureCall_(&OnPureCall);
            if (setInvalidParameter_)
                previousInvalidParameter_ = setInvalidParameter_(&OnInvalidParameter);
        }
        ::InterlockedExchange(&installed_, 1);
        return true;
    }();
    if (!started || !installed_) return;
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

// Puts back what the install set in the runtime that outlives the module, where it is still ours.
void CrashHandler::PutHandlersBack() {
    // A filter put in front of ours since is another module's, and so is the chain it hands on
    // to: it stays, and with it its way to ours, which only its owner can take out.
    LPTOP_LEVEL_EXCEPTION_FILTER front = ::SetUnhandledExceptionFilter(previousFilter_);
    if (front != &OnUnhandledException) ::SetUnhandledExceptionFilter(front);
    if (vectored_) ::RemoveVectoredExceptionHandler(vectored_);
    vectored_ = nullptr;
    if (previousAbort_ != SIG_ERR) {
        SignalHandler current = std::signal(SIGABRT, previousAbort_);
        if (current != &OnAbort) std::signal(SIGABRT, current);
    }
    if (setPureCall_) {
        _purecall_handler current = setPureCall_(previousPureCall_);
        if (current != &OnPureCall) setPureCall_(current);
    }
    if (setInvalidParameter_) {
        _invalid_parameter_handler current = setInvalidParameter_(previousInvalidParameter_);
        if (current != &OnInvalidParameter) setInvalidParameter_(current);
    }
}

// The writer and the deadline leave the module's code, each within a bound; the preparer already
// has, as the module could not be freed before.
void CrashHandler::EndThreads() {
    ::SetEvent(quit_.Get());
    for (const Scoped::KernelHandle* thread : {&writer_, &deadline_})
        if (thread->Get()) ::WaitForSingleObject(left_.Get(), kLeaveWait);
    writer_.Reset();
    deadline_.Reset();
}

void CrashHandler::TearDown() {
    if (::InterlockedExchange(&tornDown_, 1)) return;
    ::InterlockedExchange(&installed_, 0);
    // A report under way keeps the writer and the deadline busy in the module's code, which
    // cannot be taken from under them: the handler is then left as it is.
    if (reportingThread_ || crashReported_) return;
    PutHandlersBack();
    EndThreads();
    watcher_.End();
    if (inFilterSlot_ != TLS_OUT_OF_INDEXES) ::TlsFree(inFilterSlot_);
    inFilterSlot_ = TLS_OUT_OF_INDEXES;
    if (block_ && mapping_)
        ::UnmapViewOfFile(block_);
    else if (block_)
        ::VirtualFree(block_, 0, MEM_RELEASE);
    block_ = nullptr;
    mapping_.Reset();
    for (Scoped::KernelHandle* event :
         {&asked_, &done_, &crashed_, &reportEnded_, &prepared_, &quit_, &left_})
        event->Reset();
    for (std::wstring* text : {&program_, &boxCaption_, &boxText_, &boxTextUnsaved_})
        std::wstring().swap(*text);
    ::DeleteCriticalSection(&contextLock_.section);
}

// A handler that a module's copy served itself with (the executable does not link the library)
// goes with the module when it is freed while the process goes on: nothing of it is left in the
// process to reach the module's code, nor anything it took. Beside the log's teardown, under the
// loader lock; the executable's handler, and every handler at the process's end, stay as they are.
void NTAPI TearDownCrashHandler(void*, DWORD reason, void* processEnds) {
    if (reason != DLL_PROCESS_DETACH || processEnds || StdLib::internal::InExecutable() ||
        internal::ProcessEnding())
        return;
    if (startedHandler) startedHandler->TearDown();
}

extern "C" {
// Beside the log's teardown (logmanager/SharedLog.cpp), ahead of the module's static destructors.
__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK kelvarn2CrashTeardown =
    &TearDownCrashHandler;
}

// A text the program gives stays on its own line of the report: a line break or another control
// character in it becomes a blank, so that it cannot make a line of its own ("Dump: ...").
void CopyOneLine(char* out, size_t size, const char* text) {
    ::StringCchCopyA(out, size, text ? text : "");
    for (char* c = out; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) *c = ' ';
}

void CrashHandler::AddContext(const char* line) {
    if (tornDown_) return;
    contextLock_.Lock();
    CopyOneLine(context_, sizeof(context_), line);
    contextLock_.Unlock();
}

bool CrashHandler::SetAnnotation(const char* name, const char* value) {
    // A name is kept whole or refused: cut, it could name another annotation.
    char key[internal::kCrashAnnotationName];
    if (!name || !name[0] || FAILED(::StringCchCopyA(key, sizeof(key), name))) return false;
    bool remove = !value || !value[0];
    if (tornDown_) return false;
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
        CopyOneLine(slot->value, sizeof(slot->value), value);
        CopyOneLine(slot->name, sizeof(slot->name), key);
    }
    contextLock_.Unlock();
    return remove || slot != nullptr;
}

std::wstring CrashHandler::WriteOnDemand(const char* reason) {
    if (!installed_) return std::wstring();
    // The process goes on: its logs are opened first, as their first line would open them, so
    // that opening them later does not move the report's line to the previous run's file.
    GetFileOutput(ErrorChannel);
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
    &ReportFailure,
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
