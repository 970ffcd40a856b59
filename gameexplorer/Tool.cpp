// GameSetup: the Game Explorer operations for installers, from the command line.
#include <cstdio>
#include <cwchar>
#include <string>

#include "gameexplorer/GameExplorer.h"
#include "gameexplorer/GuidText.h"

namespace {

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
    L"      adds a play or support task: a shortcut named <name> to <target>\n"
    L"  GameSetup remove-tasks <instance GUID>\n"
    L"      removes every task of the instance, for the current user and for all users\n"
    L"\n"
    L"Exit code: 0 on success, otherwise the failing HRESULT (for example 0x80004005).\n";

void Print(const wchar_t* format, ...) {
    wchar_t text[2048];
    va_list args;
    va_start(args, format);
    ::StringCchVPrintfW(text, 2048, format, args);
    va_end(args);
    std::fputws(text, stdout);
}

int Usage() {
    std::fputws(kHelp, stderr);
    return static_cast<int>(E_INVALIDARG);
}

int Report(HRESULT hr, const wchar_t* done) {
    if (SUCCEEDED(hr)) {
        Print(L"%s\n", done);
        return 0;
    }
    Print(L"failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return static_cast<int>(hr);
}

bool Scope(const wchar_t* option, GAME_INSTALL_SCOPE& scope) {
    if (!std::wcscmp(option, L"--user"))
        scope = GIS_CURRENT_USER;
    else if (!std::wcscmp(option, L"--all"))
        scope = GIS_ALL_USERS;
    else
        return false;
    return true;
}

bool Guid(const wchar_t* text, GUID& guid) { return SUCCEEDED(ParseGuidText(text, &guid)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !std::wcscmp(argv[1], L"--help") || !std::wcscmp(argv[1], L"/?")) {
        if (argc < 2) return Usage();
        std::fputws(kHelp, stdout);
        return 0;
    }
    std::wstring command = argv[1];
    GAME_INSTALL_SCOPE scope = GIS_ALL_USERS;
    GUID guid = GUID_NULL;

    if (command == L"register" && (argc == 5 || argc == 6) && Scope(argv[2], scope) &&
        (argc == 5 || Guid(argv[5], guid))) {
        HRESULT hr = RegisterGame(argv[3], argv[4], scope, &guid);
        std::wstring done = L"registered " + GameExplorer::GuidText(guid);
        return Report(hr, done.c_str());
    }
    if (command == L"unregister" && argc == 3 && Guid(argv[2], guid)) {
        return Report(UnregisterGame(&guid), L"unregistered");
    }
    if (command == L"find" && argc == 3) {
        HRESULT hr = FindGameInstance(argv[2], &guid);
        std::wstring done = L"found " + GameExplorer::GuidText(guid);
        return Report(hr, done.c_str());
    }
    if (command == L"add-task" && (argc == 8 || argc == 9) && Scope(argv[2], scope) &&
        Guid(argv[3], guid) &&
        (!std::wcscmp(argv[4], L"--play") || !std::wcscmp(argv[4], L"--support"))) {
        BOOL support = !std::wcscmp(argv[4], L"--support");
        int number = static_cast<int>(std::wcstol(argv[5], nullptr, 10));
        HRESULT hr = CreateGameTask(scope, guid, support, number, argv[6], argv[7],
                                    argc == 9 ? argv[8] : nullptr);
        return Report(hr, support ? L"added support task" : L"added play task");
    }
    if (command == L"remove-tasks" && argc == 3 && Guid(argv[2], guid)) {
        return Report(RemoveGameTasks(guid), L"removed tasks");
    }
    return Usage();
}
