// GameSetup: the Game Explorer operations for installers, from the command line. Success lines go
// to standard output; every failure is one line on standard error that says what failed and why.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Std/Platform.h"
#include <sddl.h>  // ConvertSidToStringSidW

#include "Std/Scoped.h"
#include "gameexplorer/GameAccess.h"
#include "gameexplorer/GameExplorer.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/TaskName.h"
#include "gameexplorer/internal/RegistryFallback.h"

namespace {

// Shown after "usage: " by WrongArgument when a command refuses its arguments. The same syntax
// stands in kHelp, so a changed argument has to be changed in both places.
constexpr wchar_t kRegisterUsage[] =
    L"GameSetup register --user|--all <game exe> <install folder> [<instance GUID>]";
constexpr wchar_t kUnregisterUsage[] = L"GameSetup unregister <instance GUID>";
constexpr wchar_t kFindUsage[] = L"GameSetup find <game exe>";
constexpr wchar_t kAddTaskUsage[] =
    L"GameSetup add-task --user|--all <instance GUID> --play|--support <number> <name>\n"
    L"            <target> [<arguments>]";
constexpr wchar_t kRemoveTasksUsage[] = L"GameSetup remove-tasks <instance GUID>";
constexpr wchar_t kListUsage[] = L"GameSetup list [<game exe>]";

constexpr wchar_t kHelp[] =
    L"GameSetup: registers Kelvarn 2 with the Game Explorer and manages its tasks.\n"
    L"\n"
    L"  GameSetup register --user|--all <game exe> <install folder> [<instance GUID>]\n"
    L"      adds the game instance (a new GUID unless one is given) and prints its GUID\n"
    L"  GameSetup unregister <instance GUID>\n"
    L"      removes the game instance\n"
    L"  GameSetup find <game exe>\n"
    L"      prints the instance GUID of the installed game with that executable\n"
    L"  GameSetup add-task --user|--all <instance GUID> --play|--support <number> <name>\n"
    L"            <target> [<arguments>]\n"
    L"      adds a play or support task (<number> 0 to 9999): a shortcut named <name> to\n"
    L"      <target>\n"
    L"  GameSetup remove-tasks <instance GUID>\n"
    L"      removes every task of the instance, for the current user and for all users\n"
    L"  GameSetup list [<game exe>]\n"
    L"      prints one line per recorded instance (of that executable only, if given):\n"
    L"      <instance GUID> --user|--all game-explorer|fallback <game exe>\n"
    L"\n"
    L"A GUID is written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; paths may be relative.\n"
    L"Errors go to standard error. Exit code: 0 on success; 0x80070057 (87 in a shell) for a\n"
    L"wrong argument; 0x80070005 (5) when the Game Explorer refuses the user; otherwise the\n"
    L"failing HRESULT (for example 0x80004005, 5 in a shell).\n";

// Goes together with kTaskNumberDigits: ReadTaskNumber checks the length first, so its sum stays
// within an int. The texts in kHelp and kAddTaskUsage do not follow these constants by themselves.
constexpr int kLargestTaskNumber = 9999;
constexpr size_t kTaskNumberDigits = 4;
// The platform's Game Explorer crashes inside its definition-file reader for longer game paths
// (seen under Wine from 243 characters on); other paths must fit the system's MAX_PATH.
constexpr DWORD kLongestGamePath = 242;
// 259 characters, which leaves room for the terminating zero in a MAX_PATH buffer.
constexpr DWORD kLongestPath = MAX_PATH - 1;

// Exit codes are whole HRESULTs. A shell that keeps just the low byte shows 5 both for this one
// (0x80070005) and for 0x80004005, so a script that must tell them apart needs the full value.
const int kRefusedUser = static_cast<int>(E_ACCESSDENIED);
const int kWrongArgument = static_cast<int>(E_INVALIDARG);

// Formats into a fixed buffer; longer text is cut at 4095 characters but still ends with a zero,
// so it can be printed. In these wide formats %s takes a wide string.
void Write(FILE* stream, const wchar_t* format, ...) {
    wchar_t text[4096];
    va_list args;
    va_start(args, format);
    ::StringCchVPrintfW(text, 4096, format, args);
    va_end(args);
    std::fputws(text, stream);
}

// One line that says which argument is wrong and what was expected, then the command's usage.
int WrongArgument(const wchar_t* usage, const wchar_t* format, ...) {
    // Half the size of the buffer in Write, so that the longest message still leaves room there
    // for the prefix and the usage text.
    wchar_t text[2048];
    va_list args;
    va_start(args, format);
    ::StringCchVPrintfW(text, 2048, format, args);
    va_end(args);
    Write(stderr, L"GameSetup: %s\nusage: %s\n", text, usage);
    // Handed back so that a command can end with "return WrongArgument(...)"; the value passes
    // through wmain and becomes the exit code.
    return kWrongArgument;
}

// The system's text for an HRESULT, on one line; empty when the system has none.
std::wstring SystemText(HRESULT hr) {
    wchar_t text[512] = {};
    // No insert arguments are passed, so inserts such as %1 in a system message must be ignored
    // instead of filled in. The length is 0 when no text is found, which gives the empty result.
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, static_cast<DWORD>(hr), 0, text, 512, nullptr);
    std::wstring line(text, length);
    // System messages usually end with a line break. It becomes blanks here and the loop below
    // trims them: "Access is denied.\r\n" ends up as "Access is denied."
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!line.empty() && line.back() == L' ') line.pop_back();
    return line;
}

// Reports a failing HRESULT and returns it as the exit code, so callers test FAILED first: S_OK
// passed here would end the program with 0. The text in what is an argument, not the format, so a
// percent sign in a path prints as it is.
int Failed(HRESULT hr, const std::wstring& what) {
    std::wstring text = SystemText(hr);
    Write(stderr, L"GameSetup: %s: 0x%08lX%s%s\n", what.c_str(), static_cast<unsigned long>(hr),
          text.empty() ? L"" : L" ", text.c_str());
    return static_cast<int>(hr);
}

// The counterpart of Failed: the result line for standard output, and the exit code 0.
int Succeeded(const std::wstring& line) {
    Write(stdout, L"%s\n", line.c_str());
    return 0;
}

// The option must match exactly, in lower case. On false, scope keeps its old value, and both
// callers stop there, so the value they start with is never used for a task or a registration.
bool ReadScope(const wchar_t* option, GAME_INSTALL_SCOPE& scope) {
    if (!std::wcscmp(option, L"--user"))
        scope = GIS_CURRENT_USER;
    else if (!std::wcscmp(option, L"--all"))
        scope = GIS_ALL_USERS;
    else
        return false;
    return true;
}

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

// Only the whole braced form, in either letter case: the library's reader takes short fields and
// ignores what follows, and a mistyped GUID must not name some other instance.
bool IsGuidText(const wchar_t* text) {
    // 38 is two braces, 32 digits and 4 hyphens. The length is tested first, so that the fixed
    // positions read after it lie inside the text.
    if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return false;
    for (int i = 1; i < 37; ++i) {
        // The groups have 8, 4, 4, 4 and 12 digits, shifted by one for the brace: digits at 1 to
        // 8, a hyphen at 9, digits at 10 to 13, a hyphen at 14, and so on to the last digit at 36.
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != L'-' : !IsHexDigit(text[i])) return false;
    }
    return true;
}

// The strict shape test comes first, so ParseGuidText never sees a text that fails it and guid is
// then left unchanged.
bool ReadGuid(const wchar_t* text, GUID& guid) {
    return IsGuidText(text) && SUCCEEDED(ParseGuidText(text, &guid));
}

int WrongGuid(const wchar_t* usage, const wchar_t* text) {
    return WrongArgument(usage,
                         L"\"%s\" is not an instance GUID: expected the braced form "
                         L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} with 32 hexadecimal digits",
                         text);
}

// Takes digits alone: a sign, a blank or an empty text is refused. "0012" is read as 12, but
// "00012" is refused for its length. On false, number may hold a partial value: "12x" leaves 12.
bool ReadTaskNumber(const wchar_t* text, int& number) {
    size_t digits = std::wcslen(text);
    if (digits == 0 || digits > kTaskNumberDigits) return false;
    number = 0;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c < L'0' || *c > L'9') return false;
        // For "42" the value goes 0, 4, then 4 * 10 + 2 = 42.
        number = number * 10 + (*c - L'0');
    }
    return number <= kLargestTaskNumber;
}

// The absolute form of a path, false when it is longer than longest.
bool FullPath(const wchar_t* path, DWORD longest, std::wstring& full) {
    wchar_t buffer[MAX_PATH];
    DWORD length = ::GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
    // When the buffer is too small, the call returns the size it needs, which is above MAX_PATH.
    // The one comparison therefore catches that case too, provided longest stays below MAX_PATH.
    // Whether the path exists is not looked at, and full is unchanged on false.
    if (length == 0 || length > longest) return false;
    full.assign(buffer, length);
    return true;
}

// The game executable as the Game Explorer must get it: absolute, existing, not too long.
int ReadGamePath(const wchar_t* usage, const wchar_t* text, std::wstring& path) {
    if (!*text || !FullPath(text, kLongestGamePath, path)) {
        return WrongArgument(usage,
                             L"the game executable path \"%s\" is empty or too long: at most %lu "
                             L"characters as a full path",
                             text, static_cast<unsigned long>(kLongestGamePath));
    }
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A folder at that path is refused with the same message as a missing file.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return WrongArgument(usage, L"the game executable \"%s\" does not exist", path.c_str());
    }
    // Zero means accepted and path is filled in; otherwise the result is the exit code, already
    // explained to the user. Register relies on this in its "if (int refused = ...)".
    return 0;
}

int RefusedUser(const std::wstring& game) {
    Write(stderr,
          L"GameSetup: cannot register \"%s\": the Game Explorer refused the current user "
          L"(parental controls); nothing was registered\n",
          game.c_str());
    return kRefusedUser;
}

int Register(int argc, wchar_t** argv) {
    // argv[0] is the program and argv[1] the command, so three arguments make an argc of 5. The
    // message takes those two off again.
    if (argc != 5 && argc != 6) {
        return WrongArgument(kRegisterUsage, L"register takes 3 or 4 arguments, not %d", argc - 2);
    }
    GAME_INSTALL_SCOPE scope = GIS_ALL_USERS;
    if (!ReadScope(argv[2], scope)) {
        return WrongArgument(kRegisterUsage, L"expected --user or --all, not \"%s\"", argv[2]);
    }
    std::wstring game, folder;
    if (int refused = ReadGamePath(kRegisterUsage, argv[3], game)) return refused;
    // The folder is made absolute, but unlike the executable it need not exist.
    if (!*argv[4] || !FullPath(argv[4], kLongestPath, folder)) {
        return WrongArgument(kRegisterUsage,
                             L"the install folder \"%s\" is empty or too long: at most %lu "
                             L"characters as a full path",
                             argv[4], static_cast<unsigned long>(kLongestPath));
    }
    // GUID_NULL asks RegisterGame for a new GUID, and the one it settles on comes back through the
    // same variable to be printed.
    GUID guid = GUID_NULL;
    if (argc == 6 && !ReadGuid(argv[5], guid)) return WrongGuid(kRegisterUsage, argv[5]);

    // RegisterGame answers a barred user with a success code and adds nothing; so ask first, and
    // never print a success that produced no instance.
    bool allowed = true;
    // A refusal counts only if the check itself returns true; if it does not, registration goes
    // ahead and the test for a null GUID below still applies.
    if (CheckGameAccess(game.c_str(), allowed) && !allowed) return RefusedUser(game);
    HRESULT hr = RegisterGame(game.c_str(), folder.c_str(), scope, &guid);
    // S_FALSE is no failure: registering an executable again without a GUID, in a scope where it
    // already has a record, prints the GUID of that record and ends with 0.
    if (FAILED(hr)) return Failed(hr, L"cannot register \"" + game + L"\"");
    if (guid == GUID_NULL) return RefusedUser(game);
    return Succeeded(L"registered " + GameExplorer::GuidText(guid));
}

// Takes no scope, since UnregisterGame goes through the records of both scopes by itself.
int Unregister(int argc, wchar_t** argv) {
    GUID guid = GUID_NULL;
    if (argc != 3) return WrongArgument(kUnregisterUsage, L"unregister takes 1 argument");
    if (!ReadGuid(argv[2], guid)) return WrongGuid(kUnregisterUsage, argv[2]);
    HRESULT hr = UnregisterGame(&guid);
    if (FAILED(hr)) return Failed(hr, std::wstring(L"cannot unregister ") + argv[2]);
    return Succeeded(L"unregistered");
}

int Find(int argc, wchar_t** argv) {
    if (argc != 3) return WrongArgument(kFindUsage, L"find takes 1 argument");
    std::wstring game;
    // Neither the shorter limit for game paths nor the test for an existing file applies here, so
    // an instance can be looked up after its executable is gone.
    if (!*argv[2] || !FullPath(argv[2], kLongestPath, game)) {
        return WrongArgument(kFindUsage, L"the game executable path \"%s\" is empty or too long",
                             argv[2]);
    }
    GUID guid = GUID_NULL;
    HRESULT hr = FindGameInstance(game.c_str(), &guid);
    if (FAILED(hr)) return Failed(hr, L"found no installed game at \"" + game + L"\"");
    return Succeeded(L"found " + GameExplorer::GuidText(guid));
}

int AddTask(int argc, wchar_t** argv) {
    if (argc != 8 && argc != 9) {
        return WrongArgument(kAddTaskUsage, L"add-task takes 6 or 7 arguments, not %d", argc - 2);
    }
    GAME_INSTALL_SCOPE scope = GIS_ALL_USERS;
    if (!ReadScope(argv[2], scope)) {
        return WrongArgument(kAddTaskUsage, L"expected --user or --all, not \"%s\"", argv[2]);
    }
    GUID guid = GUID_NULL;
    if (!ReadGuid(argv[3], guid)) return WrongGuid(kAddTaskUsage, argv[3]);
    bool support = !std::wcscmp(argv[4], L"--support");
    // Reached with a non-zero comparison only when the text is neither --support nor --play.
    if (!support && std::wcscmp(argv[4], L"--play")) {
        return WrongArgument(kAddTaskUsage, L"expected --play or --support, not \"%s\"", argv[4]);
    }
    int number = 0;
    if (!ReadTaskNumber(argv[5], number)) {
        return WrongArgument(kAddTaskUsage,
                             L"the task number \"%s\" is not a whole number from 0 to %d", argv[5],
                             kLargestTaskNumber);
    }
    // The name becomes the file name of the shortcut, with .lnk or .url added, inside the folder
    // of the task number. A separator in it would lead to another folder.
    if (!GameExplorer::IsTaskFileName(argv[6])) {
        return WrongArgument(kAddTaskUsage,
                             L"the task name \"%s\" is not one valid file name: expected no "
                             L"\\ / : * ? \" < > |, no device name such as NUL or COM1, and no "
                             L"dot or blank at the end",
                             argv[6]);
    }
    // CreateGameTask answers an empty target and a bad name with the same E_INVALIDARG, so both
    // are tested here to get messages of their own.
    if (!*argv[7]) return WrongArgument(kAddTaskUsage, L"the task's target is empty");
    // The target goes on as typed, not through FullPath, because it may also be a web address,
    // which is saved as an Internet shortcut. Without a seventh argument the null pointer leaves
    // the link's arguments unset.
    HRESULT hr = CreateGameTask(scope, guid, support, number, argv[6], argv[7],
                                argc == 9 ? argv[8] : nullptr);
    if (hr == E_INVALIDARG) {
        return WrongArgument(kAddTaskUsage,
                             L"the target \"%s\" is not a path a shortcut can hold (too long, or "
                             L"with a quote)",
                             argv[7]);
    }
    if (FAILED(hr)) return Failed(hr, std::wstring(L"cannot add the task \"") + argv[6] + L"\"");
    return Succeeded(support ? L"added support task" : L"added play task");
}

int RemoveTasks(int argc, wchar_t** argv) {
    GUID guid = GUID_NULL;
    if (argc != 3) return WrongArgument(kRemoveTasksUsage, L"remove-tasks takes 1 argument");
    if (!ReadGuid(argv[2], guid)) return WrongGuid(kRemoveTasksUsage, argv[2]);
    // Both the current user's and the common tree are tried even if one fails, so a failure can
    // mean that one of them is already empty. A missing instance folder counts as success, so the
    // command can be repeated.
    HRESULT hr = RemoveGameTasks(guid);
    if (FAILED(hr)) return Failed(hr, std::wstring(L"cannot remove the tasks of ") + argv[2]);
    return Succeeded(L"removed tasks");
}

struct Record {
    std::wstring guid;
    // scope and keeper are not copied: they point at the string literals List passes in, already
    // in the form that is printed.
    const wchar_t* scope;
    const wchar_t* keeper;
    std::wstring game;
};

// The records under one key: each sub key named by a GUID text, with the game's path in a value.
HRESULT ReadRecords(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* value,
                    const wchar_t* scope, const wchar_t* keeper, std::vector<Record>& records) {
    Scoped::RegKey key;
    LONG error = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive());
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing recorded there
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set anew in each round, because the call replaces it with the length of the name it
        // found. A registry key name has at most 255 characters, so 256 holds it with its zero.
        DWORD length = 256;
        error =
            ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS) return S_OK;
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        // Sub keys with other names are not instances and are passed over.
        if (!IsGuidText(name)) continue;
        wchar_t game[1024] = {};
        // Counted in bytes, not characters: 1024 wide characters are 2048 bytes. The result of the
        // read is not tested, so a sub key without the value is still listed, with the empty path
        // the buffer starts with.
        DWORD bytes = sizeof(game);
        ::RegGetValueW(key.Get(), name, value, RRF_RT_REG_SZ, nullptr, game, &bytes);
        records.push_back({name, scope, keeper, game});
    }
}

// The current user's SID text, which names the Game Explorer's per-user records.
std::wstring UserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Scoped::KernelHandle token(raw);
    // The first call has no buffer and is expected to fail; it is made for the size it stores
    // here. If that stays 0, the function gives up with an empty text.
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    // The SID pointer in TOKEN_USER points into this same buffer, so the buffer has to outlive the
    // conversion to text.
    std::vector<BYTE> user(size);
    wchar_t* text = nullptr;
    if (!size || !::GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        return {};
    }
    // Copied before the system's own text is freed.
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

int List(int argc, wchar_t** argv) {
    if (argc > 3) return WrongArgument(kListUsage, L"list takes at most 1 argument");
    // Stays empty when no executable is given, which turns the filter below off.
    std::wstring only;
    if (argc == 3 && (!*argv[2] || !FullPath(argv[2], kLongestPath, only))) {
        return WrongArgument(kListUsage, L"the game executable path \"%s\" is empty or too long",
                             argv[2]);
    }
    // The Game Explorer keeps its records in the 64-bit view, the fallback in this program's.
    const std::wstring gameUx = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\";
    std::wstring sid = UserSid();
    std::vector<Record> records;
    HRESULT hr = ReadRecords(HKEY_LOCAL_MACHINE, gameUx + L"Games", KEY_WOW64_64KEY,
                             L"ConfigGDFBinaryPath", L"--all", L"game-explorer", records);
    // Without a SID the path would name the GameUX key itself and not one user's records, so that
    // read is left out and the others still run.
    if (SUCCEEDED(hr) && !sid.empty()) {
        hr = ReadRecords(HKEY_LOCAL_MACHINE, gameUx + sid, KEY_WOW64_64KEY, L"ConfigGDFBinaryPath",
                         L"--user", L"game-explorer", records);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecords(HKEY_CURRENT_USER, GameExplorer::internal::kUserListKey, 0,
                         L"GDFBinaryPath", L"--user", L"fallback", records);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecords(HKEY_LOCAL_MACHINE, GameExplorer::internal::kMachineListKey, 0,
                         L"GDFBinaryPath", L"--all", L"fallback", records);
    }
    // Nothing is printed until all the reads have succeeded, so a failure never leaves a partial
    // list on standard output.
    if (FAILED(hr)) return Failed(hr, L"cannot read the recorded instances");
    for (const Record& record : records) {
        // Compared without regard to case, as Windows file names are. A record with an empty path
        // never matches a given executable, but does appear in the unfiltered list.
        if (!only.empty() && ::lstrcmpiW(only.c_str(), record.game.c_str()) != 0) continue;
        Write(stdout, L"%s %s %s %s\n", record.guid.c_str(), record.scope, record.keeper,
              record.game.c_str());
    }
    // Finding no record is a success too: the output is simply empty.
    return 0;
}

}  // namespace

// Each command gets the full argc and argv, so its own arguments start at argv[2], and its return
// value is the exit code of the program.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        // Asked for, the help is a result and goes to standard output with 0; shown because the
        // command is missing, it is an error and goes to standard error.
        std::fputws(kHelp, stderr);
        return kWrongArgument;
    }
    std::wstring command = argv[1];
    if (command == L"--help" || command == L"/?") {
        std::fputws(kHelp, stdout);
        return 0;
    }
    if (command == L"register") return Register(argc, argv);
    if (command == L"unregister") return Unregister(argc, argv);
    if (command == L"find") return Find(argc, argv);
    if (command == L"add-task") return AddTask(argc, argv);
    if (command == L"remove-tasks") return RemoveTasks(argc, argv);
    if (command == L"list") return List(argc, argv);
    Write(stderr,
          L"GameSetup: unknown command \"%s\": expected register, unregister, find, add-task, "
          L"remove-tasks or list\nRun \"GameSetup --help\" for the usage.\n",
          argv[1]);
    return kWrongArgument;
}
