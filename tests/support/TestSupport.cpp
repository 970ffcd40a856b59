/*
 * Changes process-wide state for the length of a test and puts it back: a constructor saves the
 * old folder, import slot, environment variable or registry value, and the destructor restores it.
 * Owners that overlap on the same thing must therefore end in the reverse order of their making.
 * RunProcess starts fixture programs and collects their output; DiagnosticsChild uses it on a copy
 * inside its own TempDir. Where a constructor checks its setup, it reports a test failure and lets
 * the test go on.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "logmanager/LogManager.h"

// PortableTestSupport.h writes the number out because it includes no platform header; this ties it
// to the real constant.
static_assert(TestSupport::kBoxCancel == IDCANCEL);

namespace TestSupport {

namespace {

// With the wide calls, which under Wine also reach the paths past MAX_PATH that some tests make and
// that std::filesystem cannot remove there.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    Scoped::FindHandle search(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (search) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder is not entered, so what it points at survives. DeleteFileW fails
            // on such a link, and RemoveDirectoryW then removes the link itself. Attributes were
            // reset first because a read-only file cannot be deleted.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(child);
            } else if (!::DeleteFileW(child.c_str())) {
                ::RemoveDirectoryW(child.c_str());
            }
        } while (::FindNextFileW(search.Get(), &data));
        // The open search holds the folder, so it must close before the folder itself can be
        // removed.
        search.Reset();
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    // The process id separates programs running together, the counter the folders of one program:
    // process 1234 gets k2test-1234-1, then k2test-1234-2.
    path_ = std::wstring(base) + L"k2test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    // Process ids are reused, so a folder left by an ended program may already have this name.
    RemoveTree(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

std::wstring CurrentDirectory() {
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it, and resize drops the extra character. For C:\t that is 5, then 4.
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring path(length, L'\0');
    path.resize(::GetCurrentDirectoryW(length, path.data()));
    return path;
}

ScopedCurrentDirectory::ScopedCurrentDirectory() : saved_(CurrentDirectory()) {}
ScopedCurrentDirectory::ScopedCurrentDirectory(const std::wstring& enter)
    : saved_(CurrentDirectory()) {
    // A failure is recorded but does not stop the test, which then runs on in the old folder.
    EXPECT_TRUE(::SetCurrentDirectoryW(enter.c_str())) << Narrow(enter);
}
ScopedCurrentDirectory::~ScopedCurrentDirectory() { ::SetCurrentDirectoryW(saved_.c_str()); }

// log_ points either at the caller's log, which must outlive the recorder, or at the recorder's
// own member. Registering comes last, when the members that Write uses are ready.
ChannelRecorder::ChannelRecorder(int channel, const char* tag, std::vector<std::string>* sharedLog)
    : channel_(channel), tag_(tag), log_(sharedLog ? sharedLog : &ownLog_) {
    LogManager::AddOutput(channel_, this);
}
ChannelRecorder::~ChannelRecorder() { LogManager::RemoveOutput(channel_, this); }
void ChannelRecorder::Write(const char* text) { log_->push_back(tag_ + text); }
std::vector<std::string> ChannelRecorder::Texts() const {
    std::vector<std::string> texts;
    // Cuts two characters without looking at them, so each line must end with "\r\n": "start\r\n"
    // has 7 and gives "start". The tag stays in front.
    for (const std::string& line : *log_) texts.push_back(line.substr(0, line.size() - 2));
    return texts;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring FixturePath(const std::wstring& name) {
    std::wstring folder = Wide(K2_FIXTURE_DIR);
    // The build folder is a Unix path; Wine shows the Unix root as drive Z.
    for (wchar_t& c : folder) {
        if (c == L'/') c = L'\\';
    }
    // With K2_FIXTURE_DIR as /build/fixtures, the name a.dll gives Z:\build\fixtures\a.dll.
    return L"Z:" + folder + L"\\" + name;
}

std::wstring LauncherPath() { return FixturePath(L"..\\bin\\Kelvarn2.exe"); }

GUID NewGuid() {
    GUID guid;
    ::CoCreateGuid(&guid);
    return guid;
}

namespace {

// Shared by all recorders, because the exception handler is a plain function without a pointer to
// its owner.
std::vector<std::string>& DebuggerTexts() {
    static std::vector<std::string> texts;
    return texts;
}

LONG CALLBACK SeeDebuggerOutput(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // For this exception the first parameter is the text's length and the second its address.
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        DebuggerTexts().push_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    // The handler only looks on; continuing the search leaves the exception to the handling it
    // would have had anyway.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder) {
    // Makes both pipe ends inheritable; the read end is then taken out again, so the child
    // receives only the end it writes to.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    KernelHandle readEnd, writeEnd;
    ::CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inherit, 0);
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    ChildProcess child = StartProcess(commandLine, folder.c_str(), startup);
    writeEnd.Reset();  // the child holds the only write end: its exit ends the reads
    ProcessResult result = {~0u, {}};
    char chunk[4096];
    DWORD read = 0;
    // Reads to the end of the pipe before waiting for the exit. In the other order, a child that
    // fills the pipe would block on its write while this process waits for it.
    while (child && ::ReadFile(readEnd.Get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        result.output.append(chunk, read);
    }
    readEnd.Reset();
    if (child) result.exitCode = child.Wait();
    return result;
}

DiagnosticsChild::DiagnosticsChild() {
    std::filesystem::copy_file(FixturePath(L"diagnostics_child.exe"), dir_ / L"child.exe");
}

ProcessResult DiagnosticsChild::Run(const std::wstring& arguments) const {
    // The quotes keep the program's path in one piece when the temporary folder has a space in its
    // name.
    return RunProcess(L"\"" + (dir_ / L"child.exe") + L"\" " + arguments, dir_.Path());
}

std::string DiagnosticsChild::Log(const std::wstring& name) const {
    return ReadFileBytes(dir_ / L"profile\\" + name);
}

namespace {

// Import slots may lie in read-only memory, so the page is made writable for the one store and
// then gets its old protection back.
void WriteSlot(void** slot, void* value) {
    DWORD protection = 0;
    ::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    *slot = value;
    ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}  // namespace

// Walks the import table of the program's own module, not those of the DLLs it loads. Calls go
// through the slots, so a changed slot redirects the callers in this module.
ScopedImportHook::ScopedImportHook(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name; ++module) {
        // Two parallel arrays: one keeps the names, the other holds the addresses that the loader
        // filled in. They advance together, so a name's index finds its slot.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (module->OriginalFirstThunk ? module->OriginalFirstThunk : module->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* named = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
            auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
            original_ = *slot;
            // The search goes on after a match, since more than one slot can carry the name; each
            // is remembered for the destructor.
            slots_.push_back(slot);
            WriteSlot(slot, replacement);
        }
    }
    if (slots_.empty()) ADD_FAILURE() << "this program does not import " << function;
}

ScopedImportHook::~ScopedImportHook() {
    for (void** slot : slots_) WriteSlot(slot, original_);
}

ScopedComServer::ScopedComServer(const wchar_t* clsid, const std::wstring& dllPath)
    : key_(std::wstring(L"Software\\Classes\\CLSID\\") + clsid + L"\\InprocServer32") {
    Scoped::RegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        key.Receive()) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no in-process server registered for " << Narrow(clsid);
        return;
    }
    wchar_t value[MAX_PATH] = {};
    // Holds back one character of the zeroed buffer, so that the text is terminated even if the
    // stored value is not.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    ::RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    original_ = value;
    ::RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dllPath.c_str()),
                     static_cast<DWORD>((dllPath.size() + 1) * sizeof(wchar_t)));
}

ScopedComServer::~ScopedComServer() {
    // When the constructor could not open the key, it changed nothing and there is nothing to put
    // back.
    if (original_.empty()) return;
    Scoped::RegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, key.Receive()) ==
        ERROR_SUCCESS) {
        ::RegSetValueExW(key.Get(), nullptr, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(original_.c_str()),
                         static_cast<DWORD>((original_.size() + 1) * sizeof(wchar_t)));
    }
}

RegistryOverride::RegistryOverride() {
    static std::atomic<int> counter{0};
    base_ = L"Software\\Kelvarn2Tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    ::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKCU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, user_.Receive(), nullptr);
    ::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, machine_.Receive(), nullptr);
    EXPECT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, user_.Get()), ERROR_SUCCESS);
    EXPECT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_.Get()), ERROR_SUCCESS);
}

// The overrides end first, so that HKEY_CURRENT_USER means the real hive again when the temporary
// tree is deleted from it.
RegistryOverride::~RegistryOverride() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    user_.Reset();
    machine_.Reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value)
    : name_(name) {
    wchar_t old[32767];
    DWORD length = ::GetEnvironmentVariableW(name, old, 32767);
    // A length of zero can mean an empty variable or none; the last error tells them apart.
    // Without an old value, the destructor passes null, which removes the variable.
    hadOld_ = length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    old_.assign(old, length < 32767 ? length : 0);
    ::SetEnvironmentVariableW(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    ::SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

DebuggerOutputRecorder::DebuggerOutputRecorder()
    : handler_(::AddVectoredExceptionHandler(1, &SeeDebuggerOutput)) {
    DebuggerTexts().clear();
}
DebuggerOutputRecorder::~DebuggerOutputRecorder() { ::RemoveVectoredExceptionHandler(handler_); }
// Returns a copy, which stays as it is when later texts arrive or another recorder clears the
// list.
std::vector<std::string> DebuggerOutputRecorder::Texts() const { return DebuggerTexts(); }

}  // namespace TestSupport
