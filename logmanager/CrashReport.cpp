#include "logmanager/CrashReport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Std/Platform.h"
// dbghelp's declarations need the platform's types before them.
#include <dbghelp.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogFileNames.h"
#include "logmanager/LogManager.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/SharedCrash.h"

namespace LogManager {
namespace {

// What Windows reports for abort and for an invalid C runtime parameter.
constexpr DWORD kAbortCode = 0x40000015;             // STATUS_FATAL_APP_EXIT
constexpr DWORD kInvalidParameterCode = 0xC0000417;  // STATUS_INVALID_CRUNTIME_PARAMETER
// A line that the log does not take within this long is left out; the dump is written all the same.
constexpr DWORD kLineWait = 5000;
constexpr DWORD kReportWait = 60000;
constexpr size_t kLineSize = 1024;
constexpr size_t kContextSize = 512;

using MiniDumpWriteDumpFunction = BOOL WINAPI(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                              PMINIDUMP_EXCEPTION_INFORMATION,
                                              PMINIDUMP_USER_STREAM_INFORMATION,
                                              PMINIDUMP_CALLBACK_INFORMATION);

enum class Kind { Crash, OnDemand };

std::wstring CrashFolder();

// One report, handed from the thread it is about to the writer thread. Kept out of the crashed
// thread's stack, which a stack overflow has used up.
struct Request {
    EXCEPTION_POINTERS* pointers;
    DWORD threadId;
    const char* reason;
    Kind kind;
    char line[kLineSize];
    char contextLine[kContextSize + 32];
    wchar_t dumpPath[MAX_PATH];
    bool dumpWritten;
};

struct State {
    std::wstring program;
    std::wstring boxCaption;
    std::wstring boxText;
    bool showBox = false;
    bool fullMemory = false;
    int keep = 10;
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

    Scoped::KernelHandle asked;        // a report is asked for
    Scoped::KernelHandle named;        // the writer has named the dump: log the line
    Scoped::KernelHandle lineWritten;  // the line is in the log
    Scoped::KernelHandle done;         // the report is complete
    Scoped::KernelHandle writer;
    DWORD writerId = 0;

    volatile LONG installed = 0;
    volatile LONG reportingThread = 0;  // the thread whose report is being written
    volatile LONG crashReported = 0;    // the process is ending
    volatile LONG writerGone = 0;       // the writer crashed itself
    volatile LONG boxShown = 0;
    Request request = {};

    SRWLOCK contextLock = SRWLOCK_INIT;
    char context[kContextSize] = {};
};

State& TheState() {
    static State* state = new State;  // never destroyed: a crash may come during exit
    return *state;
}

const char* NameOf(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_IN_PAGE_ERROR:
            return "in-page error";
        case EXCEPTION_BREAKPOINT:
            return "breakpoint";
        case 0xC0000409:
            return "stack buffer overrun";
        default:
            return "exception";
    }
}

// True when the handle is signalled before the time is up; false also when the writer thread has
// gone, so that nobody waits for a thread that ExitProcess has ended.
bool WaitFor(HANDLE handle, DWORD milliseconds) {
    State& state = TheState();
    HANDLE handles[] = {handle, state.writer.Get()};
    return ::WaitForMultipleObjects(2, handles, FALSE, milliseconds) == WAIT_OBJECT_0;
}

// The player may keep the box open as long as they like; anything else is bounded.
void WaitForReport() {
    State& state = TheState();
    HANDLE handles[] = {state.done.Get(), state.writer.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, kReportWait) == WAIT_TIMEOUT &&
           state.boxShown) {
    }
}

HMODULE ModuleAt(const void* address) {
    MEMORY_BASIC_INFORMATION info = {};
    if (!::VirtualQuery(address, &info, sizeof(info))) return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

// "Game.dll+0x1a2b", or the bare address outside every module.
void DescribeAddress(const void* address, char* out, size_t size) {
    HMODULE module = ModuleAt(address);
    wchar_t path[MAX_PATH] = L"";
    if (module && ::GetModuleFileNameW(module, path, MAX_PATH)) {
        const wchar_t* name = path;
        for (const wchar_t* c = path; *c; ++c)
            if (*c == L'\\' || *c == L'/') name = c + 1;
        auto offset =
            reinterpret_cast<const char*>(address) - reinterpret_cast<const char*>(module);
        ::StringCchPrintfA(out, size, "%ls+0x%llx", name, static_cast<unsigned long long>(offset));
        return;
    }
    ::StringCchPrintfA(out, size, "0x%llx",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

// Loaded on the first report only, from the system folder (never a copy beside the game).
MiniDumpWriteDumpFunction* LoadMiniDumpWriteDump() {
    static MiniDumpWriteDumpFunction* function = [] {
        wchar_t path[MAX_PATH];
        UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH ||
            FAILED(::StringCchCatW(path, MAX_PATH, L"\\dbghelp.dll")))
            return static_cast<MiniDumpWriteDumpFunction*>(nullptr);
        HMODULE dbghelp = ::LoadLibraryW(path);
        return dbghelp ? GetProcAs<MiniDumpWriteDumpFunction*>(dbghelp, "MiniDumpWriteDump")
                       : nullptr;
    }();
    return function;
}

// Each folder of the chain, from the first after the drive or share on.
void CreateFolderChain(const std::wstring& folder) {
    for (size_t at = folder.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = folder.find_first_of(L"\\/", at + 1))
        ::CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

Scoped::FileHandle CreateDumpFile(wchar_t (&path)[MAX_PATH]) {
    State& state = TheState();
    std::wstring folder = CrashFolder();
    CreateFolderChain(folder);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    // A second report of the same process within the same second gets a number of its own.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        wchar_t number[8] = L"";
        if (attempt > 1) ::StringCchPrintfW(number, 8, L"-%d", attempt);
        if (FAILED(::StringCchPrintfW(
                path, MAX_PATH, L"%ls\\%ls-%04u%02u%02u-%02u%02u%02u-%lu%ls.dmp", folder.c_str(),
                state.program.c_str(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, ::GetCurrentProcessId(), number)))
            break;
        Scoped::FileHandle file(::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    path[0] = L'\0';
    return Scoped::FileHandle();
}

// Keeps the newest dumps of this program; the one just written is among them.
void DeleteOldDumps() {
    State& state = TheState();
    std::wstring folder = CrashFolder();
    struct Dump {
        std::wstring name;
        FILETIME written;
    };
    std::vector<Dump> dumps;
    WIN32_FIND_DATAW found;
    Scoped::FindHandle search(
        ::FindFirstFileW((folder + L"\\" + state.program + L"-*.dmp").c_str(), &found));
    if (!search) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            dumps.push_back({found.cFileName, found.ftLastWriteTime});
    } while (::FindNextFileW(search.Get(), &found));
    if (dumps.size() <= static_cast<size_t>(state.keep)) return;
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        LONG order = ::CompareFileTime(&a.written, &b.written);
        return order != 0 ? order > 0 : a.name > b.name;
    });
    for (size_t i = static_cast<size_t>(state.keep); i < dumps.size(); ++i)
        ::DeleteFileW((folder + L"\\" + dumps[i].name).c_str());
}

// The context line is taken even when its lock is held: the thread holding it may be the one
// that crashed.
void TakeContext(Request& request) {
    State& state = TheState();
    bool locked = ::TryAcquireSRWLockExclusive(&state.contextLock);
    if (state.context[0]) {
        ::StringCchPrintfA(request.contextLine, sizeof(request.contextLine),
                           "Crash context: %s\r\n", state.context);
    }
    state.context[0] = '\0';
    if (locked) ::ReleaseSRWLockExclusive(&state.contextLock);
}

void FormatLine(Request& request, bool haveFile) {
    const EXCEPTION_RECORD& record = *request.pointers->ExceptionRecord;
    char where[MAX_PATH + 32];
    DescribeAddress(record.ExceptionAddress, where, sizeof(where));
    char dump[MAX_PATH] = "not written";
    if (haveFile) {
        const wchar_t* name = request.dumpPath;
        for (const wchar_t* c = request.dumpPath; *c; ++c)
            if (*c == L'\\') name = c + 1;
        ::WideCharToMultiByte(CP_ACP, 0, name, -1, dump, sizeof(dump), nullptr, nullptr);
    }
    ::StringCchPrintfA(request.line, sizeof(request.line),
                       "Crash report: %s, exception 0x%08lX at %s in thread %lu, dump %s\r\n",
                       request.reason ? request.reason : NameOf(record.ExceptionCode),
                       static_cast<unsigned long>(record.ExceptionCode), where,
                       static_cast<unsigned long>(request.threadId), dump);
}

void LogLines(const Request& request) {
    WriteLine(ErrorChannel, request.line);
    if (request.contextLine[0]) WriteLine(ErrorChannel, request.contextLine);
}

bool WriteDump(MiniDumpWriteDumpFunction* writeDump, HANDLE file, Request& request) {
    State& state = TheState();
    MINIDUMP_EXCEPTION_INFORMATION exception = {request.threadId, request.pointers, FALSE};
    MINIDUMP_USER_STREAM comment = {CommentStreamA, 0, request.contextLine};
    comment.BufferSize = static_cast<ULONG>(std::char_traits<char>::length(request.contextLine));
    MINIDUMP_USER_STREAM_INFORMATION streams = {request.contextLine[0] ? 1UL : 0UL, &comment};
    auto type = static_cast<MINIDUMP_TYPE>(
        state.fullMemory ? MiniDumpWithFullMemory | MiniDumpWithThreadInfo |
                               MiniDumpWithHandleData | MiniDumpWithUnloadedModules
                         : MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
    return writeDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, type, &exception,
                     &streams, nullptr) != FALSE;
}

// On the writer thread: it has a stack of its own, and dbghelp reads the crashed thread best
// from outside it.
void WriteReport(Request& request) {
    State& state = TheState();
    DWORD code = request.pointers->ExceptionRecord->ExceptionCode;
    MiniDumpWriteDumpFunction* writeDump = LoadMiniDumpWriteDump();
    Scoped::FileHandle file;
    if (writeDump) file = CreateDumpFile(request.dumpPath);
    FormatLine(request, file.IsValid());
    TakeContext(request);

    bool logged;
    if (code == EXCEPTION_STACK_OVERFLOW) {
        // The crashed thread has no stack left to log with.
        LogLines(request);
        logged = true;
    } else {
        ::ResetEvent(state.lineWritten.Get());
        ::SetEvent(state.named.Get());
        logged = ::WaitForSingleObject(state.lineWritten.Get(), kLineWait) == WAIT_OBJECT_0;
    }

    if (file) {
        request.dumpWritten = WriteDump(writeDump, file.Get(), request);
        file.Reset();
        if (!request.dumpWritten) ::DeleteFileW(request.dumpPath);
        DeleteOldDumps();
    }
    if (request.kind != Kind::Crash) return;

    ::InterlockedExchange(&state.crashReported, 1);
    if (state.showBox) {
        std::wstring text = state.boxText;
        if (request.dumpWritten) text += std::wstring(L"\n\n") + request.dumpPath;
        ::InterlockedExchange(&state.boxShown, 1);
        ShowMessageBox(text.c_str(), state.boxCaption.c_str(), MB_OK | MB_ICONERROR);
        ::InterlockedExchange(&state.boxShown, 0);
    }
    // The writer ends the process itself, with the crash's own code, where the crashed thread
    // cannot: it waits for a log that another thread keeps busy, or it has no stack left for the
    // system's handling.
    if (!logged || code == EXCEPTION_STACK_OVERFLOW)
        ::TerminateProcess(::GetCurrentProcess(), code);
}

DWORD WINAPI ReportWriter(void*) {
    State& state = TheState();
    for (;;) {
        ::WaitForSingleObject(state.asked.Get(), INFINITE);
        WriteReport(state.request);
        ::SetEvent(state.done.Get());
    }
}

// On the thread the report is about.
// An on-demand report hands its dump's path out before the next report may overwrite it.
void Report(EXCEPTION_POINTERS* pointers, const char* reason, Kind kind,
            std::wstring* dumpPath = nullptr) {
    State& state = TheState();
    if (!state.installed) return;
    DWORD self = ::GetCurrentThreadId();
    if (self == state.writerId) {
        // The writer crashed while writing: the crashed thread goes on without it.
        ::InterlockedExchange(&state.writerGone, 1);
        ::SetEvent(state.done.Get());
        for (;;) ::Sleep(INFINITE);
    }
    for (;;) {
        if (state.crashReported) return;  // the process is ending with the first crash's report
        LONG owner =
            ::InterlockedCompareExchange(&state.reportingThread, static_cast<LONG>(self), 0);
        if (owner == 0) break;
        if (owner == static_cast<LONG>(self)) {
            // Crashed again while logging its own report: the writer goes on with the dump.
            ::SetEvent(state.lineWritten.Get());
            WaitForReport();
            return;
        }
        ::Sleep(10);
    }
    if (state.writerGone) return;

    Request& request = state.request;
    request.pointers = pointers;
    request.threadId = self;
    request.reason = reason;
    request.kind = kind;
    request.line[0] = request.contextLine[0] = '\0';
    request.dumpPath[0] = L'\0';
    request.dumpWritten = false;
    ::ResetEvent(state.done.Get());
    ::SetEvent(state.asked.Get());
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW &&
        WaitFor(state.named.Get(), kReportWait)) {
        LogLines(request);
        ::SetEvent(state.lineWritten.Get());
    }
    WaitForReport();
    if (kind != Kind::OnDemand) return;
    if (dumpPath && request.dumpWritten) *dumpPath = request.dumpPath;
    ::InterlockedExchange(&state.reportingThread, 0);
}

// Where a report without an exception of its own happened: on x86-64, the first caller outside
// this module and the C runtime, from the unwind tables. x86 code built without frame pointers
// leaves no chain that can be walked safely, so there it is the handler's caller.
void* FirstForeignCaller(void* handlerCaller) {
#if defined(__x86_64__)
    HMODULE own = ModuleAt(reinterpret_cast<const void*>(&FirstForeignCaller));
    HMODULE runtime = nullptr;
    if (HMODULE msvcrt = ::GetModuleHandleW(L"msvcrt.dll"))
        runtime = ModuleAt(reinterpret_cast<const void*>(::GetProcAddress(msvcrt, "abort")));
    void* frames[62] = {};
    USHORT count = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = ModuleAt(frames[i]);
        if (module != own && module != runtime) return frames[i];
    }
#endif
    return handlerCaller;
}

// A report of the calling thread's state, for a failure that raised no exception.
[[gnu::noinline]] void ReportHere(DWORD code, const char* reason, Kind kind,
                                  std::wstring* dumpPath = nullptr) {
    CONTEXT context = {};
    ::RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = FirstForeignCaller(__builtin_return_address(0));
    EXCEPTION_POINTERS pointers = {&record, &context};
    Report(&pointers, reason, kind, dumpPath);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
    // A filter installed before this one (the C runtime's turns exceptions into signals) may
    // still resolve the exception, which is then no crash.
    if (LPTOP_LEVEL_EXCEPTION_FILTER previous = TheState().previousFilter) {
        LONG action = previous(pointers);
        if (action != EXCEPTION_CONTINUE_SEARCH) return action;
    }
    Report(pointers, nullptr, Kind::Crash);
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort then ends the process with exit code 3.
void __cdecl OnAbort(int) { ReportHere(kAbortCode, "abort", Kind::Crash); }

void OnTerminate() {
    ReportHere(kAbortCode, "std::terminate", Kind::Crash);
    std::abort();
}

void __cdecl OnPureCall() {
    ReportHere(kAbortCode, "pure virtual call", Kind::Crash);
    std::abort();
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                uintptr_t) {
    ReportHere(kInvalidParameterCode, "invalid parameter", Kind::Crash);
    ::TerminateProcess(::GetCurrentProcess(), kInvalidParameterCode);
}

void Install(const CrashReportSettings& settings) {
    static const bool installed = [&settings] {
        State& state = TheState();
        state.program = settings.program ? settings.program : L"Crash";
        state.showBox = settings.boxCaption != nullptr;
        state.boxCaption = settings.boxCaption ? settings.boxCaption : L"";
        state.boxText = settings.boxText ? settings.boxText : L"";
        state.fullMemory = settings.fullMemory;
        state.keep = std::max(settings.keep, 1);
        state.asked.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        state.named.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        state.lineWritten.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        state.done.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        state.writer.Reset(::CreateThread(nullptr, 0, &ReportWriter, nullptr, 0, &state.writerId));
        if (!state.asked || !state.named || !state.lineWritten || !state.done || !state.writer)
            return false;

        state.previousFilter = ::SetUnhandledExceptionFilter(&OnUnhandledException);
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
        _set_error_mode(_OUT_TO_STDERR);
        ::InterlockedExchange(&state.installed, 1);
        return true;
    }();
    // Back in front of the filters installed since; the first call's previous filter stays the
    // one it hands on to, so that the chain never leads back here.
    if (installed) ::SetUnhandledExceptionFilter(&OnUnhandledException);
}

bool Installed() { return TheState().installed != 0; }

void AddContext(const char* line) {
    State& state = TheState();
    ::AcquireSRWLockExclusive(&state.contextLock);
    ::StringCchCopyA(state.context, kContextSize, line ? line : "");
    ::ReleaseSRWLockExclusive(&state.contextLock);
}

std::wstring WriteDump(const char* reason) {
    State& state = TheState();
    if (!state.installed) return std::wstring();
    std::wstring dumpPath;
    ReportHere(kAbortCode, reason ? reason : "report", Kind::OnDemand, &dumpPath);
    return dumpPath;
}

std::wstring CrashFolder() {
    const wchar_t* log = GetErrorLogFileName();
    std::wstring name = log ? log : L"";
    std::wstring folder = FileUtils::ExtractFileDir(name);
    if (!FileUtils::IsAbsolutePath(name.c_str())) {
        std::wstring exeDir = FileUtils::GetExeDirW();
        folder = folder.empty() ? exeDir : exeDir + L"\\" + folder;
    }
    return folder + L"\\crashes";
}

const internal::SharedCrash ownCrash = {
    StdLib::internal::HeaderFor<internal::SharedCrash>(),
    &Install,
    &Installed,
    &AddContext,
    &WriteDump,
    &CrashFolder,
};

}  // namespace

const internal::SharedCrash& internal::ProcessCrash() {
    return StdLib::internal::ProcessTable("Kelvarn2SharedCrash", ownCrash);
}

// What the program calls goes to the process's handler.
void InstallCrashHandler(const CrashReportSettings& settings) {
    internal::ProcessCrash().install(settings);
}
bool IsCrashHandlerInstalled() { return internal::ProcessCrash().installed(); }
void AddCrashContext(const char* line) { internal::ProcessCrash().addContext(line); }
std::wstring WriteCrashDump(const char* reason) {
    return internal::ProcessCrash().writeDump(reason);
}
std::wstring GetCrashFolder() { return internal::ProcessCrash().folder(); }

}  // namespace LogManager

extern "C" __declspec(dllexport) const StdLib::internal::TableHeader* Kelvarn2SharedCrash() {
    return &LogManager::ownCrash.header;
}
