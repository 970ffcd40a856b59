// Helpers shared by the unit tests: temporary folders, recorded message boxes, fixture paths.
#pragma once

#include <string>
#include <vector>

#include "Std/Platform.h"
#include "logmanager/MessageBox.h"

namespace TestSupport {

std::string Narrow(const std::wstring& text);  // UTF-8, for failure messages
std::wstring Wide(const std::string& text);    // from UTF-8

// A new empty folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A file's bytes, exactly as they are on disk; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// The fixture folder of the build (game modules, COM servers, helper programs).
std::wstring FixturePath(const std::wstring& name);

struct RecordedBox {
    std::wstring text;  // narrow boxes are recorded widened from UTF-8
    std::wstring caption;
    unsigned type;
    bool wide;
};

// Records every box shown while it lives and answers each with `answer`.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = IDCANCEL);
    ~BoxRecorder();
    const std::vector<RecordedBox>& Boxes() const;

private:
    LogManager::ScopedMessageBoxHandler handler_;
};

struct ProcessResult {
    DWORD exitCode;
    std::string output;  // what the program wrote to its standard output
};
// Runs a command line in a folder and waits for it; exit code ~0u when it could not start.
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder);

// Records every text that reaches OutputDebugStringA while it lives (the platform raises
// DBG_PRINTEXCEPTION_C for it, which a vectored handler sees first).
class DebuggerOutputRecorder {
public:
    DebuggerOutputRecorder();
    ~DebuggerOutputRecorder();
    std::vector<std::string> Texts() const;

private:
    void* handler_;
};

// Points a COM class's in-process server, in this process's registry view, at a fixture DLL
// while it lives.
class ScopedComServer {
public:
    ScopedComServer(const wchar_t* clsid, const std::wstring& dllPath);
    ~ScopedComServer();
    ScopedComServer(const ScopedComServer&) = delete;
    ScopedComServer& operator=(const ScopedComServer&) = delete;

private:
    std::wstring key_;
    std::wstring original_;
};

// Redirects this process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE into a fresh temporary key,
// so that a test never touches the real hive; removed with everything in it.
class RegistryOverride {
public:
    RegistryOverride();
    ~RegistryOverride();
    RegistryOverride(const RegistryOverride&) = delete;
    RegistryOverride& operator=(const RegistryOverride&) = delete;

private:
    std::wstring base_;
    HKEY user_ = nullptr;
    HKEY machine_ = nullptr;
};

// The number of global operator new calls made on this thread so far.
long long AllocationCount();

}  // namespace TestSupport
