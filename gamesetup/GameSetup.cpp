// GameSetup: the Game Explorer operations for installers, from the command line. Success lines go
// to standard output; every failure is one line on standard error that says what failed and why,
// followed for a wrong argument by the command's usage line.
#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "Std/Platform.h"

#include "Std/Scoped.h"
#include "gameexplorer/GameExplorer.h"

namespace {

constexpr int kLargestTaskNumber = 9999;
constexpr size_t kTaskNumberDigits = 4;
// The platform's Game Explorer crashes inside its definition-file reader for longer game paths
// (seen under Wine from 243 characters on); other paths must fit the system's MAX_PATH.
constexpr DWORD kLongestGamePath = 242;
constexpr DWORD kLongestPath = MAX_PATH - 1;

const int kRefusedUser = static_cast<int>(E_ACCESSDENIED);
const int kWrongArgument = static_cast<int>(E_INVALIDARG);

struct Command;
using Runner = int (*)(const Command& command, int argc, wchar_t** argv);

// One row per command: its usage and its help come from here.
struct Command {
    const wchar_t* name;
    const wchar_t* arguments;
    const wchar_t* description;
    Runner run;
};

std::wstring Format(const wchar_t* format, va_list args) {
    wchar_t text[4096];
    ::StringCchVPrintfW(text, 4096, format, args);
    return text;
}

// Whole text, whatever its characters: a console gets it through WriteConsoleW, anything else (a
// pipe, a file) as UTF-8. The C runtime's wide output stops at the first character beyond Latin-1.
void Write(DWORD stream, const std::wstring& text) {
    HANDLE out = ::GetStdHandle(stream);
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(out, &mode)) {
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int size = static_cast<int>(text.size());
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), bytes, nullptr, nullptr);
    ::WriteFile(out, utf8.data(), static_cast<DWORD>(bytes), &written, nullptr);
}

void WriteLine(DWORD stream, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring line = Format(format, args);
    va_end(args);
    Write(stream, line + L"\r\n");
}

std::wstring Usage(const Command& command) {
    return std::wstring(L"GameSetup ") + command.name + L" " + command.arguments;
}

// One line that says which argument is wrong and what was expected, then the command's usage.
int WrongArgument(const Command& command, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring cause = Format(format, args);
    va_end(args);
    WriteLine(STD_ERROR_HANDLE, L"GameSetup: %s", cause.c_str());
    WriteLine(STD_ERROR_HANDLE, L"usage: %s", Usage(command).c_str());
    return kWrongArgument;
}

// The system's text for an HRESULT, on one line; empty when the system has none.
std::wstring SystemText(HRESULT hr) {
    wchar_t text[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, static_cast<DWORD>(hr), 0, text, 512, nullptr);
    std::wstring line(text, length);
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!line.empty() && line.back() == L' ') line.pop_back();
    return line;
}

// The code in hexadecimal, then the system's text for it where there is one.
std::wstring Cause(HRESULT hr) {
    wchar_t code[16];
    ::StringCchPrintfW(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    std::wstring text = SystemText(hr);
    return text.empty() ? code : code + (L" " + text);
}

int Failed(HRESULT hr, const std::wstring& what) {
    WriteLine(STD_ERROR_HANDLE, L"GameSetup: %s: %s", what.c_str(), Cause(hr).c_str());
    return static_cast<int>(hr);
}

int Succeeded(const std::wstring& line) {
    WriteLine(STD_OUTPUT_HANDLE, L"%s", line.c_str());
    return 0;
}

bool ReadScope(const wchar_t* option, GAME_INSTALL_SCOPE& scope) {
    if (!std::wcscmp(option, L"--user"))
        scope = GIS_CURRENT_USER;
    else if (!std::wcscmp(option, L"--all"))
        scope = GIS_ALL_USERS;
    else
        return false;
    return true;
}

int WrongGuid(const Command& command, const wchar_t* text) {
    return WrongArgument(command,
                         L"\"%s\" is not an instance GUID: expected the braced form "
                         L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} with 32 hexadecimal digits",
                         text);
}

bool ReadTaskNumber(const wchar_t* text, int& number) {
    size_t digits = std::wcslen(text);
    if (digits == 0 || digits > kTaskNumberDigits) return false;
    number = 0;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c < L'0' || *c > L'9') return false;
        number = number * 10 + (*c - L'0');
    }
    return number <= kLargestTaskNumber;
}

bool StartsWith(const wchar_t* text, const wchar_t* start) {
    return !std::wcsncmp(text, start, std::wcslen(start));
}

// The absolute form of a path, false when it is longer than longest. The device forms \\?\C:\…
// and \\.\C:\… name the same file as C:\…, and are recorded in that form, so that every tool
// finds the game by the path it knows.
bool FullPath(const wchar_t* path, DWORD longest, std::wstring& full) {
    std::wstring plain = path;
    if ((StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) && path[4] &&
        path[5] == L':')
        plain.erase(0, 4);
    else if (StartsWith(path, L"\\\\?\\UNC\\"))
        plain.replace(0, 8, L"\\\\");
    wchar_t buffer[MAX_PATH];
    DWORD length = ::GetFullPathNameW(plain.c_str(), MAX_PATH, buffer, nullptr);
    if (length == 0 || length > longest) return false;
    full.assign(buffer, length);
    return true;
}

// The game executable as the Game Explorer must get it: absolute, existing, not too long.
int ReadGamePath(const Command& command, const wchar_t* text, std::wstring& path) {
    if (!*text || !FullPath(text, kLongestGamePath, path)) {
        return WrongArgument(command,
                             L"the game executable path \"%s\" is empty or too long: at most %lu "
                             L"characters as a full path",
                             text, static_cast<unsigned long>(kLongestGamePath));
    }
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return WrongArgument(command, L"the game executable \"%s\" does not exist", path.c_str());
    }
    return 0;
}

// The install folder, absolute and existing, as the executable.
int ReadInstallFolder(const Command& command, const wchar_t* text, std::wstring& path) {
    if (!*text || !FullPath(text, kLongestPath, path)) {
        return WrongArgument(command,
                             L"the install folder \"%s\" is empty or too long: at most %lu "
                             L"characters as a full path",
                             text, static_cast<unsigned long>(kLongestPath));
    }
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return WrongArgument(command, L"the install folder \"%s\" is not an existing folder",
                             path.c_str());
    }
    return 0;
}

int RefusedUser(const std::wstring& game) {
    WriteLine(STD_ERROR_HANDLE,
              L"GameSetup: cannot register \"%s\": the Game Explorer refused the current user "
              L"(parental controls); nothing was registered",
              game.c_str());
    return kRefusedUser;
}

const wchar_t* KeeperName(GameExplorer::Keeper keeper) {
    return keeper == GameExplorer::Keeper::GameExplorer ? L"game-explorer" : L"fallback";
}

int Register(const Command& command, int argc, wchar_t** argv) {
    if (argc != 5 && argc != 6) {
        return WrongArgument(command, L"register takes 3 or 4 arguments, not %d", argc - 2);
    }
    GAME_INSTALL_SCOPE scope = GIS_ALL_USERS;
    if (!ReadScope(argv[2], scope)) {
        return WrongArgument(command, L"expected --user or --all, not \"%s\"", argv[2]);
    }
    std::wstring game, folder;
    if (int refused = ReadGamePath(command, argv[3], game)) return refused;
    if (int refused = ReadInstallFolder(command, argv[4], folder)) return refused;
    GUID guid = GUID_NULL;
    if (argc == 6 && !GameExplorer::ReadInstanceGuid(argv[5], guid)) {
        return WrongGuid(command, argv[5]);
    }

    // RegisterGame answers a barred user with a success code and adds nothing; so ask first, and
    // never print a success that produced no instance.
    bool allowed = true;
    if (CheckGameAccess(game.c_str(), allowed) && !allowed) return RefusedUser(game);
    HRESULT hr = RegisterGame(game.c_str(), folder.c_str(), scope, &guid);
    if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
        std::vector<GameExplorer::GameInstance> holders;
        GameExplorer::FindGameInstances(guid, holders);
        std::wstring other =
            holders.empty() ? L"another game" : L"\"" + holders[0].gdfBinaryPath + L"\"";
        return Failed(hr, L"cannot register \"" + game + L"\" as " + argv[5] +
                              L": that instance is the record of " + other +
                              L"; nothing was changed");
    }
    if (FAILED(hr)) return Failed(hr, L"cannot register \"" + game + L"\"");
    if (guid == GUID_NULL) return RefusedUser(game);
    std::wstring line = L"registered " + GameExplorer::GuidText(guid);
    if (hr == S_FALSE) line += L" (already registered)";
    // Registered all the same; but a record of this game, or the GUID's, may lie in what was not
    // read.
    std::vector<GameExplorer::GameInstance> records;
    HRESULT read = GameExplorer::ListGameInstances(records);
    if (FAILED(read)) {
        line +=
            L" (the recorded instances could not all be read, so only those read were checked: " +
            Cause(read) + L")";
    }
    return Succeeded(line);
}

int Unregister(const Command& command, int argc, wchar_t** argv) {
    GUID guid = GUID_NULL;
    if (argc != 3) return WrongArgument(command, L"unregister takes 1 argument");
    if (!GameExplorer::ReadInstanceGuid(argv[2], guid)) return WrongGuid(command, argv[2]);
    HRESULT hr = UnregisterGame(&guid);
    if (SUCCEEDED(hr)) return Succeeded(L"unregistered");
    // Name the keepers that still hold the instance.
    std::vector<GameExplorer::GameInstance> holders;
    GameExplorer::FindGameInstances(guid, holders);
    std::wstring what = std::wstring(L"cannot unregister ") + argv[2];
    for (size_t i = 0; i < holders.size(); ++i) {
        what += (i == 0 ? L" from " : L" and ") + std::wstring(KeeperName(holders[i].keeper)) +
                (holders[i].scope == GIS_CURRENT_USER ? L" --user" : L" --all");
    }
    return Failed(hr, what);
}

int Find(const Command& command, int argc, wchar_t** argv) {
    if (argc != 3) return WrongArgument(command, L"find takes 1 argument");
    std::wstring game;
    if (!*argv[2] || !FullPath(argv[2], kLongestPath, game)) {
        return WrongArgument(command, L"the game executable path \"%s\" is empty or too long",
                             argv[2]);
    }
    GUID guid = GUID_NULL;
    HRESULT hr = FindGameInstance(game.c_str(), &guid);
    if (SUCCEEDED(hr)) return Succeeded(L"found " + GameExplorer::GuidText(guid));
    // Where the Game Explorer's WMI provider is missing (Wine has none), the records tell.
    std::vector<GameExplorer::GameInstance> records;
    GameExplorer::ListGameInstances(records);
    for (const GameExplorer::GameInstance& record : records) {
        if (!::lstrcmpiW(game.c_str(), record.gdfBinaryPath.c_str())) {
            return Succeeded(L"found " + GameExplorer::GuidText(record.instanceGuid));
        }
    }
    return Failed(hr, L"found no installed game at \"" + game +
                          L"\" (the Game Explorer's WMI lookup found none or has no provider, and "
                          L"no record names it)");
}

int AddTask(const Command& command, int argc, wchar_t** argv) {
    if (argc != 8 && argc != 9) {
        return WrongArgument(command, L"add-task takes 6 or 7 arguments, not %d", argc - 2);
    }
    GAME_INSTALL_SCOPE scope = GIS_ALL_USERS;
    if (!ReadScope(argv[2], scope)) {
        return WrongArgument(command, L"expected --user or --all, not \"%s\"", argv[2]);
    }
    GUID guid = GUID_NULL;
    if (!GameExplorer::ReadInstanceGuid(argv[3], guid)) return WrongGuid(command, argv[3]);
    bool support = !std::wcscmp(argv[4], L"--support");
    if (!support && std::wcscmp(argv[4], L"--play")) {
        return WrongArgument(command, L"expected --play or --support, not \"%s\"", argv[4]);
    }
    int number = 0;
    if (!ReadTaskNumber(argv[5], number)) {
        return WrongArgument(command, L"the task number \"%s\" is not a whole number from 0 to %d",
                             argv[5], kLargestTaskNumber);
    }
    if (!GameExplorer::IsTaskFileName(argv[6])) {
        return WrongArgument(command,
                             L"the task name \"%s\" is not one valid file name: expected no "
                             L"\\ / : * ? \" < > |, no device name such as NUL or COM1, and no "
                             L"dot or blank at the end",
                             argv[6]);
    }
    if (!*argv[7]) return WrongArgument(command, L"the task's target is empty");
    HRESULT hr = CreateGameTask(scope, guid, support, number, argv[6], argv[7],
                                argc == 9 ? argv[8] : nullptr);
    if (hr == E_INVALIDARG) {
        return WrongArgument(command,
                             L"the target \"%s\" is not a path a shortcut can hold (too long, with "
                             L"a quote, or with characters the shortcut does not keep)",
                             argv[7]);
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)) {
        return WrongArgument(command,
                             L"the task name \"%s\" makes the shortcut's path longer than %lu "
                             L"characters",
                             argv[6], static_cast<unsigned long>(kLongestPath));
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE)) {
        return Failed(hr, std::wstring(L"cannot add the task \"") + argv[6] +
                              L"\": a link in the task folders leads out of them");
    }
    if (FAILED(hr)) return Failed(hr, std::wstring(L"cannot add the task \"") + argv[6] + L"\"");
    return Succeeded(support ? L"added support task" : L"added play task");
}

int RemoveTasks(const Command& command, int argc, wchar_t** argv) {
    GUID guid = GUID_NULL;
    if (argc != 3) return WrongArgument(command, L"remove-tasks takes 1 argument");
    if (!GameExplorer::ReadInstanceGuid(argv[2], guid)) return WrongGuid(command, argv[2]);
    std::wstring keptLink;
    HRESULT hr = RemoveGameTasksReportingKeptLink(guid, keptLink);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE)) {
        return Failed(hr, std::wstring(L"cannot remove the tasks of ") + argv[2] +
                              L": the link \"" + keptLink +
                              L"\" in the task folders cannot be removed without what it points "
                              L"at, which was left alone");
    }
    if (FAILED(hr)) return Failed(hr, std::wstring(L"cannot remove the tasks of ") + argv[2]);
    return Succeeded(L"removed tasks");
}

int List(const Command& command, int argc, wchar_t** argv) {
    if (argc > 3) return WrongArgument(command, L"list takes at most 1 argument");
    std::wstring only;
    if (argc == 3 && (!*argv[2] || !FullPath(argv[2], kLongestPath, only))) {
        return WrongArgument(command, L"the game executable path \"%s\" is empty or too long",
                             argv[2]);
    }
    std::vector<GameExplorer::GameInstance> records;
    HRESULT hr = GameExplorer::ListGameInstances(records);
    if (FAILED(hr)) return Failed(hr, L"cannot read the recorded instances");
    for (const GameExplorer::GameInstance& record : records) {
        if (!only.empty() && ::lstrcmpiW(only.c_str(), record.gdfBinaryPath.c_str()) != 0) continue;
        WriteLine(STD_OUTPUT_HANDLE, L"%s %s %s %s",
                  GameExplorer::GuidText(record.instanceGuid).c_str(),
                  record.scope == GIS_CURRENT_USER ? L"--user" : L"--all",
                  KeeperName(record.keeper), record.gdfBinaryPath.c_str());
    }
    return 0;
}

constexpr Command kCommands[] = {
    {L"register", L"--user|--all <game exe> <install folder> [<instance GUID>]",
     L"adds the game instance (a new GUID unless one is given) and prints its GUID; an\n"
     L"executable already registered in that scope keeps its instance, \"(already registered)\"\n"
     L"(a record of the registry fallback moves to the Game Explorer once it is there); a GUID\n"
     L"that another executable's record holds is refused",
     Register},
    {L"unregister", L"<instance GUID>",
     L"removes the game instance from the Game Explorer and the registry fallback, wherever\n"
     L"it is recorded",
     Unregister},
    {L"find", L"<game exe>",
     L"prints the instance GUID of the installed game with that executable (the Game\n"
     L"Explorer's lookup, else the records that list shows)",
     Find},
    {L"add-task",
     L"--user|--all <instance GUID> --play|--support <number> <name> <target> [<arguments>]",
     L"adds a play or support task (<number> 0 to 9999): a shortcut named <name> to <target>",
     AddTask},
    {L"remove-tasks", L"<instance GUID>",
     L"removes every task of the instance, for the current user and for all users; a link in\n"
     L"the task folders is never followed: one that cannot be removed by itself stays, and is\n"
     L"reported",
     RemoveTasks},
    {L"list", L"[<game exe>]",
     L"prints one line per recorded instance (of that executable only, if given), from the\n"
     L"Game Explorer and the registry fallback, both scopes and both registry views:\n"
     L"<instance GUID> --user|--all game-explorer|fallback <game exe>",
     List},
};

std::wstring CommandNames() {
    std::wstring names;
    size_t count = sizeof(kCommands) / sizeof(kCommands[0]);
    for (size_t i = 0; i < count; ++i) {
        names += (i == 0           ? L""
                  : i + 1 == count ? L" or "
                                   : L", ") +
                 std::wstring(kCommands[i].name);
    }
    return names;
}

std::wstring Help() {
    std::wstring help =
        L"GameSetup: registers Kelvarn 2 with the Game Explorer and manages its tasks.\r\n\r\n";
    for (const Command& command : kCommands) {
        help += L"  " + Usage(command) + L"\r\n      ";
        for (const wchar_t* c = command.description; *c; ++c) {
            help += *c == L'\n' ? std::wstring(L"\r\n      ") : std::wstring(1, *c);
        }
        help += L"\r\n";
    }
    help +=
        L"\r\n"
        L"A GUID is written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, 32 hexadecimal digits in\r\n"
        L"either case; paths may be relative. Output goes to a console as it is, and to a pipe\r\n"
        L"or a file as UTF-8. A failure is one line on standard error, and for a wrong argument\r\n"
        L"the command's usage line after it. Exit code: 0 on success; 0x80070057 (87 in a\r\n"
        L"shell) for a wrong argument; 0x80070005 (5) when the Game Explorer refuses the user;\r\n"
        L"0x800700B7 (183) for a GUID that another game's record holds; otherwise the failing\r\n"
        L"HRESULT (for example 0x80004005, 5 in a shell).\r\n";
    return help;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        WriteLine(STD_ERROR_HANDLE,
                  L"GameSetup: expected a command: %s (\"GameSetup --help\" tells more)",
                  CommandNames().c_str());
        return kWrongArgument;
    }
    if (!std::wcscmp(argv[1], L"--help") || !std::wcscmp(argv[1], L"/?")) {
        Write(STD_OUTPUT_HANDLE, Help());
        return 0;
    }
    for (const Command& command : kCommands) {
        if (!std::wcscmp(argv[1], command.name)) return command.run(command, argc, argv);
    }
    WriteLine(STD_ERROR_HANDLE,
              L"GameSetup: unknown command \"%s\": expected %s (\"GameSetup --help\" tells more)",
              argv[1], CommandNames().c_str());
    return kWrongArgument;
}
