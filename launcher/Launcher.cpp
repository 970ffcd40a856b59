#include "launcher/Launcher.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Std/FileUtils.h"
#include "gameexplorer/GameAccess.h"
#include "launcher/AppRun.h"
#include "logmanager/CrashReport.h"
#include "logmanager/MessageBox.h"

const char* GameModuleList = "Game pf ps mss features";
HANDLE InstanceMutex = nullptr;

const StartUpProbes SystemProbes = {&::EnumDisplaySettingsA, &::GetSystemMetrics};

namespace {

constexpr unsigned kRefusalBox = MB_OK | MB_ICONERROR;
constexpr size_t kBoxTextSize = 516;
constexpr size_t kLongestToken = MAX_PATH - sizeof(".dll");  // leaves room for ".dll" and the NUL
constexpr wchar_t kMutexName[] = L"Kelvarn 2 mutex {F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}";
constexpr wchar_t kGameName[] = L"Kelvarn 2";

// strcat_s, strncpy_s and _itoa_s are not in Windows XP's msvcrt.dll: the texts are put together
// with strsafe's inline copies, which cut what does not fit (nothing of the launcher's own).
template <size_t Size>
void Append(char (&buffer)[Size], const char* text) {
    ::StringCchCatA(buffer, Size, text);
}

int Refuse(const char* text, const char* caption) {
    LogManager::ShowMessageBox(text, caption, kRefusalBox);
    return -1;
}

bool DisplayBelow256Colours(const StartUpProbes& probes) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    mode.dmDriverExtra = 0;
    // A display whose mode cannot be read is not refused: only a mode known to be too poor is.
    return probes.enumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode) &&
           mode.dmBitsPerPel < 8;
}

}  // namespace

HMODULE LoadGameModule(const char* fileName) {
    HMODULE module = ::LoadLibraryA(fileName);
    if (module) return module;

    char number[16];
    _itoa(static_cast<int>(::GetLastError()), number, 10);
    char text[kBoxTextSize] = "";
    Append(text, "Can't load specified module - ");
    Append(text, fileName);
    Append(text, ", error : ");
    Append(text, number);
    LogManager::ShowMessageBox(text, "Error", kRefusalBox);
    return nullptr;
}

bool LoadGameModules(GameModule (&table)[MaxGameModules], int& count) {
    count = 0;
    const char* read = GameModuleList;
    for (;;) {
        const char* end = std::strchr(read, ' ');
        if (!end) end = read + std::strlen(read);
        size_t length = static_cast<size_t>(end - read);

        GameModule& module = table[count];
        ::StringCchCopyNA(module.name, MAX_PATH, read,
                          length < kLongestToken ? length : kLongestToken);
        Append(module.name, ".dll");
        module.handle = LoadGameModule(module.name);
        if (!module.handle) return false;
        ++count;

        for (read = end; *read == ' '; ++read) {
        }
        if (*read == '\0' || *read == '-' || count == MaxGameModules) return true;
    }
}

int RunStartUp(const StartUpProbes& probes) {
    ::SetCurrentDirectoryW(FileUtils::ExtractFileDir(FileUtils::GetExePathW()).c_str());

    if (DisplayBelow256Colours(probes)) {
        return Refuse(
            "Current display settings are not supported.\nPlease setup desktop to at minimum "
            "256-color mode and try again.",
            "Error");
    }
    if (probes.getSystemMetrics(SM_REMOTESESSION) != 0) {
        return Refuse("You cannot launch this program in a remote session!", "FATAL ERROR");
    }

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!::GetVersionExA(&version) || version.dwMajorVersion < 5 ||
        version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        return Refuse("This OS version is not supported!", "FATAL ERROR");
    }

    if (version.dwMajorVersion >= 6) {
        bool allowed = true;
        if (CheckGameAccess(FileUtils::GetExePathW().c_str(), allowed) && !allowed) {
            return Refuse("You are not allowed to launch this game!", "FATAL ERROR");
        }
    }

    std::wstring profileName;
    FileUtils::GetProfileFolderName(profileName);
    InstanceMutex = ::CreateMutexW(nullptr, TRUE, (kMutexName + profileName).c_str());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        InstanceMutex = nullptr;  // the process ends at once, which frees the handle
        LogManager::ShowMessageBox(
            L"Another copy of this application is already running.\nYou cannot run multiple "
            L"instances of this application simultaneously.",
            kGameName, kRefusalBox);
        return 0;
    }

    // Before the first module loads, whose DllMain may already crash.
    LogManager::CrashReportSettings crashReports;
    crashReports.program = L"Kelvarn2";
    crashReports.boxCaption = kGameName;
    crashReports.boxText =
        L"Kelvarn 2 has stopped because of an error.\nA report for the developers was saved as:";
    crashReports.boxTextUnsaved =
        L"Kelvarn 2 has stopped because of an error.\nNo report could be saved for the developers.";
    crashReports.watcher = L"Kelvarn2Watcher.exe";
    LogManager::InstallCrashHandler(crashReports);

    GameModule table[MaxGameModules];
    int count = 0;
    if (!LoadGameModules(table, count)) return -1;
    // A module's runtime may have put its own exception filter in front as it loaded.
    LogManager::InstallCrashHandler(crashReports);

    auto appRun = GetProcAs<AppRunFunction*>(table[0].handle, "App_Run");
    if (!appRun) {
        char text[kBoxTextSize] = "";
        Append(text, "Invalid module - ");
        Append(text, table[0].name);
        return Refuse(text, "Error");
    }

    appRun(table[0].handle, "");

    for (int i = 0; i < count; ++i) ::FreeLibrary(table[i].handle);
    return 0;
}
