#include "TestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace TestSupport {

std::string Narrow(const std::wstring& text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"k2test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
    return L"Z:" + folder + L"\\" + name;
}

namespace {

std::vector<RecordedBox>& Recorded() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}
int answer = IDCANCEL;

int RecordNarrow(const char* text, const char* caption, unsigned type) {
    Recorded().push_back({Wide(text ? text : ""), Wide(caption ? caption : ""), type, false});
    return answer;
}
int RecordWide(const wchar_t* text, const wchar_t* caption, unsigned type) {
    Recorded().push_back({text ? text : L"", caption ? caption : L"", type, true});
    return answer;
}

std::vector<std::string>& DebuggerTexts() {
    static std::vector<std::string> texts;
    return texts;
}

LONG CALLBACK SeeDebuggerOutput(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        DebuggerTexts().push_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    folder.c_str(), &startup, &process);
    ::CloseHandle(writeEnd);
    ProcessResult result = {~0u, {}};
    char chunk[4096];
    DWORD read = 0;
    while (started && ::ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        result.output.append(chunk, read);
    }
    ::CloseHandle(readEnd);
    if (!started) return result;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

ScopedComServer::ScopedComServer(const wchar_t* clsid, const std::wstring& dllPath)
    : key_(std::wstring(L"Software\\Classes\\CLSID\\") + clsid + L"\\InprocServer32") {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no in-process server registered for " << Narrow(clsid);
        return;
    }
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    ::RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    original_ = value;
    ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dllPath.c_str()),
                     static_cast<DWORD>((dllPath.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

ScopedComServer::~ScopedComServer() {
    if (original_.empty()) return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(original_.c_str()),
                         static_cast<DWORD>((original_.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
}

RegistryOverride::RegistryOverride() {
    static std::atomic<int> counter{0};
    base_ = L"Software\\Kelvarn2Tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    ::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKCU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &user_, nullptr);
    ::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &machine_, nullptr);
    EXPECT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    EXPECT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
}

RegistryOverride::~RegistryOverride() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegCloseKey(user_);
    ::RegCloseKey(machine_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
}

DebuggerOutputRecorder::DebuggerOutputRecorder()
    : handler_(::AddVectoredExceptionHandler(1, &SeeDebuggerOutput)) {
    DebuggerTexts().clear();
}
DebuggerOutputRecorder::~DebuggerOutputRecorder() { ::RemoveVectoredExceptionHandler(handler_); }
std::vector<std::string> DebuggerOutputRecorder::Texts() const { return DebuggerTexts(); }

BoxRecorder::BoxRecorder(int reply) : handler_({&RecordNarrow, &RecordWide}) {
    Recorded().clear();
    answer = reply;
}
BoxRecorder::~BoxRecorder() { Recorded().clear(); }
const std::vector<RecordedBox>& BoxRecorder::Boxes() const { return Recorded(); }

}  // namespace TestSupport
