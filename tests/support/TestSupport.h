// Helpers shared by the unit tests: temporary folders, recorded message boxes, fixture paths.
#pragma once

#include <string>
#include <vector>

#include "Std/Platform.h"
#include "TextSupport.h"

namespace TestSupport {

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

// Points one function that this program imports by name at a replacement while it lives, for the
// few answers that no real file or folder gives here: a volume that keeps no short names, file
// times of any value. Every caller in the program, the library under test included, then calls the
// replacement; Original() is the platform's function.
class ScopedImportHook {
public:
    ScopedImportHook(const char* function, void* replacement);
    ~ScopedImportHook();
    ScopedImportHook(const ScopedImportHook&) = delete;
    ScopedImportHook& operator=(const ScopedImportHook&) = delete;

    void* Original() const { return original_; }

private:
    std::vector<void**> slots_;
    void* original_ = nullptr;
};

// Sets an environment variable of this process while it lives, then restores the old value.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_ = false;
};

}  // namespace TestSupport
