// Helpers shared by the unit tests: temporary folders, recorded message boxes, fixture paths.
#pragma once

#include <string>
#include <vector>

#include "Std/Platform.h"

#include "ChildProcess.h"
#include "PortableTestSupport.h"
#include "Std/Scoped.h"
#include "logmanager/LogOutput.h"

namespace TestSupport {

using Scoped::KernelHandle;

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

// Puts the current folder back as it was when the owner was made; optionally enters another first.
class ScopedCurrentDirectory {
public:
    ScopedCurrentDirectory();
    explicit ScopedCurrentDirectory(const std::wstring& enter);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::wstring saved_;
};

// Records every line that reaches one log channel while it lives, as the channel hands it on (with
// its "\r\n"). Recorders that share a log keep the order of lines across channels, each line with
// its recorder's tag in front.
class ChannelRecorder : public LogManager::ILogOutput {
public:
    explicit ChannelRecorder(int channel, const char* tag = "",
                             std::vector<std::string>* sharedLog = nullptr);
    ~ChannelRecorder() override;
    ChannelRecorder(const ChannelRecorder&) = delete;
    ChannelRecorder& operator=(const ChannelRecorder&) = delete;

    void Write(const char* text) override;
    const std::vector<std::string>& Lines() const { return *log_; }
    // The lines without their "\r\n".
    std::vector<std::string> Texts() const;

private:
    int channel_;
    std::string tag_;
    std::vector<std::string> ownLog_;
    std::vector<std::string>* log_;
};

// The fixture folder of the build (game modules, COM servers, helper programs).
std::wstring FixturePath(const std::wstring& name);
// The built Kelvarn2.exe, whose Game Definition File the real Game Explorer reads.
std::wstring LauncherPath();

// The Game Explorer's class, which the tests swap for fixture servers.
inline constexpr wchar_t kGameExplorerClass[] = L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}";
GUID NewGuid();

struct ProcessResult {
    DWORD exitCode;
    std::string output;  // what the program wrote to its standard output
};
// Runs a command line in a folder and waits for it; exit code ~0u when it could not start.
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder);

// The diagnostics child program, copied into a folder of its own, so that its log channels write
// their files under "profile" beside it.
class DiagnosticsChild {
public:
    DiagnosticsChild();

    ProcessResult Run(const std::wstring& arguments) const;
    // A log file of the child's profile folder, exactly as it is on disk.
    std::string Log(const std::wstring& name) const;
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
};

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
    Scoped::RegKey user_;
    Scoped::RegKey machine_;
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
