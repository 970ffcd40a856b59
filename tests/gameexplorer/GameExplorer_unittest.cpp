// The Game Explorer operations against Wine's real Game Explorer, registry, WMI and shell links,
// and against fixture COM servers where Wine cannot be made to answer otherwise.
#include "gameexplorer/GameExplorer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <wbemidl.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "TestSupport.h"
#include "gameexplorer/GameAccess.h"
#include "gameexplorer/GuidText.h"

namespace fs = std::filesystem;
using GameExplorer::GuidText;
using TestSupport::Narrow;

namespace {

// Exercises access checks, registration, instance lookup and task links through their public
// functions, then reads the outcome back from where it lands: registry values, the text of the WMI
// query and shell links on disk. A ScopedComServer puts a fixture DLL behind a class id, so a test
// that declares one talks to the fixture and the others reach Wine's own server.
// FindGameInstanceTest steers its fixture through functions the DLL exports, which must be set
// before the lookup and read after it. GameTasks gives each test a new instance id and removes
// that id's folders afterwards.
constexpr wchar_t kGameExplorerClass[] = L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}";
constexpr wchar_t kWmiLocatorClass[] = L"{4590F811-1D3A-11D0-891F-00AA004B2E24}";

// The built Kelvarn2.exe, whose Game Definition File the real Game Explorer reads.
std::wstring LauncherPath() { return TestSupport::FixturePath(L"..\\bin\\Kelvarn2.exe"); }

// A fresh id keeps a test's folders apart from those of other tests, and serves as a recognisable
// value where a test checks whether an output was written.
GUID NewGuid() {
    GUID guid;
    ::CoCreateGuid(&guid);
    return guid;
}

// The record Wine's Game Explorer keeps for an all-users game, in the 64-bit registry view.
std::wstring GameUxValue(const GUID& instance, const wchar_t* name) {
    std::wstring key =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" + GuidText(instance);
    Scoped::RegKey opened;
    // Without KEY_WOW64_64KEY a 32-bit test process would be redirected to the 32-bit view and
    // miss the record.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                        opened.Receive()) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    wchar_t value[512] = {};
    // The last element is held back from the call and stays zero, because registry strings need
    // not be stored with a terminator. A value that does not fit makes the query fail and reads as
    // "(missing)".
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegQueryValueExW(opened.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                           &size) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    return value;
}

TEST(CheckGameAccess, ANullPathCannotBeCheckedAndStaysAllowed) {
    // Starting from the opposite of the expected answer proves that the call wrote the flag.
    bool allowed = false;
    EXPECT_FALSE(CheckGameAccess(nullptr, allowed));
    EXPECT_TRUE(allowed);
}

TEST(CheckGameAccess, WinesGameExplorerLetsEveryoneStart) {
    bool allowed = false;
    // The return value tells whether a check was made, the flag what it answered; both have to be
    // true here.
    EXPECT_TRUE(CheckGameAccess(LauncherPath().c_str(), allowed));
    EXPECT_TRUE(allowed);
}

TEST(CheckGameAccess, AGameExplorerThatDeniesAccessBarsTheUser) {
    TestSupport::ScopedComServer deny(kGameExplorerClass,
                                      TestSupport::FixturePath(L"fixture_gameexplorer_deny.dll"));
    bool allowed = true;
    // The path is the one Wine's Game Explorer allows above, so the refusal can only come from the
    // fixture.
    EXPECT_TRUE(CheckGameAccess(LauncherPath().c_str(), allowed));
    EXPECT_FALSE(allowed);
}

TEST(RegisterGame, TheGameExplorerReadsOurDefinitionFileAndUnregisterRemovesTheGame) {
    // A zero id goes in and a non-zero one must come out; the registry reads below find the record
    // by it.
    GUID instance = GUID_NULL;
    std::wstring exe = LauncherPath();
    std::wstring folder = FileUtils::ExtractFileDir(exe);
    ASSERT_EQ(RegisterGame(exe.c_str(), folder.c_str(), GIS_ALL_USERS, &instance), S_OK);
    EXPECT_NE(instance, GUID_NULL);
    // The title and application id are not among the arguments, so finding them in the record
    // shows that the definition file inside the executable was read.
    EXPECT_EQ(Narrow(GameUxValue(instance, L"Title")), "Kelvarn 2: Ashes of the Northern Crown");
    EXPECT_EQ(Narrow(GameUxValue(instance, L"ApplicationId")),
              "{5E6C8B2A-4F1D-4C7E-9A3B-2D8F0E1C6B47}");
    EXPECT_EQ(GameUxValue(instance, L"ConfigGDFBinaryPath"), exe);
    EXPECT_EQ(UnregisterGame(&instance), S_OK);
    // The same read that gave the title before must now find nothing.
    EXPECT_EQ(GameUxValue(instance, L"Title"), L"(missing)");

    GUID narrow = GUID_NULL;
    ASSERT_EQ(RegisterGame(Narrow(exe).c_str(), Narrow(folder).c_str(), GIS_ALL_USERS, &narrow),
              S_OK);
    // The narrow call must store the same folder as the wide text it was converted from.
    EXPECT_EQ(GameUxValue(narrow, L"ConfigApplicationPath"), folder);
    // The record is machine-wide and would outlive the test if it were not unregistered.
    EXPECT_EQ(UnregisterGame(&narrow), S_OK);
}

TEST(RegisterGame, RefusesNullArgumentsBeforeDoingAnything) {
    GUID instance = GUID_NULL;
    EXPECT_EQ(RegisterGame(static_cast<const wchar_t*>(nullptr), L"C:\\", GIS_ALL_USERS, &instance),
              E_INVALIDARG);
    EXPECT_EQ(
        RegisterGame(L"C:\\a.exe", static_cast<const wchar_t*>(nullptr), GIS_ALL_USERS, &instance),
        E_INVALIDARG);
    EXPECT_EQ(RegisterGame(L"C:\\a.exe", L"C:\\", GIS_ALL_USERS, nullptr), E_INVALIDARG);
    // None of the refused calls may have touched the id.
    EXPECT_EQ(instance, GUID_NULL);
    EXPECT_EQ(UnregisterGame(nullptr), E_INVALIDARG);
}

TEST(RegisterGame, ABarredUserGetsASuccessCodeAndNothingIsAdded) {
    TestSupport::ScopedComServer deny(kGameExplorerClass,
                                      TestSupport::FixturePath(L"fixture_gameexplorer_deny.dll"));
    TestSupport::RegistryOverride registry;  // the fallback must not write either
    GUID instance = GUID_NULL;
    std::wstring exe = LauncherPath();
    // The fixture's AddGame fails: a success code proves that it was not called.
    EXPECT_EQ(RegisterGame(exe.c_str(), L"C:\\Games", GIS_CURRENT_USER, &instance), S_OK);
    EXPECT_EQ(instance, GUID_NULL);
    HKEY key = nullptr;
    // The open has to fail: a Software\Classes key here would mean that registration had written
    // to the user's registry.
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

TEST(ParseGuidText, ReadsElevenHexadecimalFieldsOrGivesAZeroGuid) {
    GUID guid;
    ASSERT_EQ(ParseGuidText(L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", &guid), S_OK);
    EXPECT_EQ(guid.Data1, 0xF29BB1EAul);
    EXPECT_EQ(guid.Data2, 0x3EB5);
    EXPECT_EQ(guid.Data3, 0x4E36);
    // The fourth group gives the first two bytes and the fifth the other six, in the order they
    // are written: 9C7D, then D150E71AAF3A.
    const unsigned char data4[8] = {0x9C, 0x7D, 0xD1, 0x50, 0xE7, 0x1A, 0xAF, 0x3A};
    EXPECT_EQ(std::memcmp(guid.Data4, data4, 8), 0);
    EXPECT_EQ(ParseGuidText(L"{f29bb1ea-3eb5-4e36-9c7d-d150e71aaf3a", &guid), S_OK)
        << "lower case, and the closing brace is not examined";
    struct {
        // These lack the opening brace, stop after two groups, are empty, hold no hexadecimal
        // fields, or are null.
        const wchar_t* text;
    } malformed[] = {{L"F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}"},
                     {L"{F29BB1EA-3EB5}"},
                     {L""},
                     {L"not a guid"},
                     {nullptr}};
    for (const auto& m : malformed) {
        // A non-zero id before each call shows that a failed parse clears the output instead of
        // leaving it alone.
        guid = NewGuid();
        EXPECT_EQ(ParseGuidText(m.text, &guid), E_FAIL) << Narrow(m.text ? m.text : L"(null)");
        EXPECT_EQ(guid, GUID_NULL);
    }
}

// The fixture WMI locator, loaded here so that the test can set its GAME object and read back
// the query; COM then finds the same module through the swapped registration.
class FindGameInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryW(TestSupport::FixturePath(L"fixture_wmilocator.dll").c_str());
        // A fatal failure in SetUp skips the test body, so no test calls the function pointers
        // while they are null.
        ASSERT_NE(module_, nullptr);
        setGame_ = GetProcAs<void (*)(const wchar_t*, bool)>(module_, "FixtureSetGame");
        lastQuery_ = GetProcAs<const wchar_t* (*)()>(module_, "FixtureLastQuery");
        lastNamespace_ = GetProcAs<const wchar_t* (*)()>(module_, "FixtureLastNamespace");
    }
    // This gives back only the reference taken in SetUp. The function pointers must not be used
    // after it.
    void TearDown() override { ::FreeLibrary(module_); }

    HMODULE module_ = nullptr;
    void (*setGame_)(const wchar_t*, bool) = nullptr;
    const wchar_t* (*lastQuery_)() = nullptr;
    const wchar_t* (*lastNamespace_)() = nullptr;
};

TEST_F(FindGameInstanceTest, AsksTheGamesNamespaceForThePathAndParsesTheInstance) {
    TestSupport::ScopedComServer locator(kWmiLocatorClass,
                                         TestSupport::FixturePath(L"fixture_wmilocator.dll"));
    struct {
        const wchar_t* instance;  // null: the query finds nothing
        // False makes the fixture give the instance in a form other than text, which the lookup
        // must report as a failure.
        bool asText;
        // False passes a null output pointer; the lookup must still succeed, as a plain test of
        // whether the game is known.
        bool withGuid;
        HRESULT result;
        // An instance that is text but no GUID still gives S_OK, with a zero id. The failing rows
        // keep the id of ones set before the call, and the row without an output has nothing to
        // compare.
        const char* guid;
    } cases[] = {
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", true, true, S_OK,
         "{F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}"},
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", true, false, S_OK, nullptr},
        {L"not a guid", true, true, S_OK, "{00000000-0000-0000-0000-000000000000}"},
        {nullptr, true, true, E_FAIL, "{11111111-1111-1111-1111-111111111111}"},
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", false, true, E_FAIL,
         "{11111111-1111-1111-1111-111111111111}"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        setGame_(cases[i].instance, cases[i].asText);
        GUID guid;
        // The id of ones tells an untouched output from one that was zeroed.
        ParseGuidText(L"{11111111-1111-1111-1111-111111111111}", &guid);
        EXPECT_EQ(FindGameInstance(L"C:\\Games\\run.exe", cases[i].withGuid ? &guid : nullptr),
                  cases[i].result);
        if (cases[i].withGuid) {
            EXPECT_EQ(Narrow(GuidText(guid)), cases[i].guid);
        }
        EXPECT_EQ(Narrow(lastNamespace_()), "\\\\.\\root\\cimv2\\Applications\\Games");
        // Backslashes are escaped in a WQL string, so C:\Games\run.exe appears with each backslash
        // doubled. The rows that fail are checked too, since they fail only after asking.
        EXPECT_EQ(Narrow(lastQuery_()),
                  "WQL: SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\\\Games\\\\run.exe\"");
    }
    setGame_(nullptr, true);
    EXPECT_EQ(FindGameInstance("C:\\Games\\run.exe", nullptr), E_FAIL);
    EXPECT_EQ(Narrow(lastQuery_()),
              "WQL: SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\\\Games\\\\run.exe\"")
        << "the narrow form asks the same";
}

TEST_F(FindGameInstanceTest, AQuoteInThePathCannotEndTheQuerysStringLiteral) {
    TestSupport::ScopedComServer locator(kWmiLocatorClass,
                                         TestSupport::FixturePath(L"fixture_wmilocator.dll"));
    setGame_(nullptr, true);
    // The result does not matter here, only the query text: the backslash is doubled and each
    // quote gets a backslash before it, so C:\x" becomes C:\\x\" and the rest of the path stays
    // inside the literal.
    FindGameInstance(L"C:\\x\" OR GDFBinaryPath LIKE \"%", nullptr);
    EXPECT_EQ(Narrow(lastQuery_()),
              "WQL: SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\\\x\\\" OR GDFBinaryPath LIKE "
              "\\\"%\"");
}

TEST(FindGameInstance, WinesOwnServiceHasNoGamesNamespace) {
    GUID guid = NewGuid();
    // The copy shows that a failed lookup leaves the caller's id alone.
    GUID before = guid;
    EXPECT_EQ(FindGameInstance(L"C:\\Games\\run.exe", &guid), E_FAIL);
    EXPECT_EQ(guid, before);
    // A null path gives the same E_FAIL as a game that is not found, unlike RegisterGame, which
    // answers E_INVALIDARG.
    EXPECT_EQ(FindGameInstance(static_cast<const wchar_t*>(nullptr), &guid), E_FAIL);
}

// What a saved link holds; all three stay empty when the link cannot be loaded, so a comparison
// with a real target fails.
struct Link {
    std::wstring target, arguments, workingDirectory;
};

Link ReadLink(const std::wstring& path) {
    // Declared first so that it is destroyed last, after the interface pointers below have been
    // released.
    Scoped::ComInitializer com;
    Link link;
    Scoped::ComPtr<IShellLinkW> shell;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shell.ReceiveVoid())))
        return link;
    Scoped::ComPtr<IPersistFile> file;
    // Both interfaces belong to one shell link object: the file is loaded through this one and its
    // contents are read through the other.
    shell->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (FAILED(file->Load(path.c_str(), STGM_READ))) return link;
    wchar_t text[MAX_PATH] = {};
    // SLGP_RAWPATH gives the target as it is stored, without expanding environment variables.
    shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    link.target = text;
    shell->GetArguments(text, MAX_PATH);
    link.arguments = text;
    shell->GetWorkingDirectory(text, MAX_PATH);
    link.workingDirectory = text;
    return link;
}

// SHGFP_TYPE_CURRENT asks for the folder's present place, which counts if the user has moved it
// from the default.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

class GameTasks : public testing::Test {
protected:
    // Runs after a failed assertion too, so links do not stay behind in the user's or the common
    // folders.
    void TearDown() override { RemoveGameTasks(instance_); }
    std::wstring InstanceFolder(int csidl) const {
        return Folder(csidl) + L"\\Microsoft\\Windows\\GameExplorer\\" + GuidText(instance_);
    }

    // The framework builds a new fixture object for each test, so each one works under its own id.
    GUID instance_ = NewGuid();
    std::wstring target_ = FileUtils::GetExePathW();  // an existing file
    // The links are expected to store their working directory with the trailing backslash.
    std::wstring targetFolder_ = FileUtils::GetExeDirW() + L"\\";
};

TEST_F(GameTasks, WritesRealLinksUnderTheTreeOfTheScope) {
    // Scope picks the root folder, support picks SupportTasks or PlayTasks, and number and name
    // form the rest: TRUE, 2 and "Manual" must give SupportTasks\2\Manual.lnk. Null arguments must
    // read back as empty text.
    struct {
        GAME_INSTALL_SCOPE scope;
        BOOL support;
        int number;
        const wchar_t* name;
        const wchar_t* arguments;
        int csidl;
        const wchar_t* file;
    } cases[] = {
        {GIS_CURRENT_USER, TRUE, 2, L"Manual", L"/manual", CSIDL_LOCAL_APPDATA,
         L"SupportTasks\\2\\Manual.lnk"},
        {GIS_CURRENT_USER, FALSE, 0, L"Play", nullptr, CSIDL_LOCAL_APPDATA,
         L"PlayTasks\\0\\Play.lnk"},
        {GIS_ALL_USERS, FALSE, 1, L"Play windowed", L"-windowed", CSIDL_COMMON_APPDATA,
         L"PlayTasks\\1\\Play windowed.lnk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.file));
        EXPECT_EQ(CreateGameTask(c.scope, instance_, c.support, c.number, c.name, target_.c_str(),
                                 c.arguments),
                  S_OK);
        std::wstring path = InstanceFolder(c.csidl) + L"\\" + c.file;
        // Stops here if the file is missing, since reading it would only add misleading
        // mismatches.
        ASSERT_TRUE(fs::exists(path));
        Link link = ReadLink(path);
        EXPECT_EQ(Narrow(link.target), Narrow(target_));
        EXPECT_EQ(Narrow(link.arguments), Narrow(c.arguments ? c.arguments : L""));
        EXPECT_EQ(Narrow(link.workingDirectory), Narrow(targetFolder_));
    }
    EXPECT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 3, "Narrow",
                             Narrow(target_).c_str(), ""),
              S_OK);
    EXPECT_EQ(
        Narrow(
            ReadLink(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks\\3\\Narrow.lnk").target),
        Narrow(target_));
}

TEST_F(GameTasks, RefusesNamesThatLeadOutOfTheTaskFolder) {
    // Either kind of slash, two dots anywhere, even in "x..y", and an empty name are all refused.
    for (const wchar_t* name : {L"..\\..\\evil", L"a/b", L"sub\\name", L"..", L"x..y", L""}) {
        EXPECT_EQ(
            CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, name, target_.c_str(), nullptr),
            E_INVALIDARG)
            << Narrow(name);
    }
    EXPECT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play",
                             static_cast<const wchar_t*>(nullptr), nullptr),
              E_INVALIDARG);
    // The refusals must come before any folder is made, so not even the instance's own folder may
    // exist.
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_LOCAL_APPDATA)));
}

TEST_F(GameTasks, ALinkThatCannotBeSavedIsReported) {
    // A file where the task folder should be: the folder cannot be made, the link not saved.
    fs::create_directories(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // task is created.
    std::ofstream(fs::path(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks\\0")) << "x";
    HRESULT hr =
        CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play", target_.c_str(), nullptr);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

TEST_F(GameTasks, RemoveGameTasksEmptiesBothTreesAndSucceedsWhenNothingIsThere) {
    // One task goes into each tree, so removal cannot pass by clearing only one of them.
    ASSERT_EQ(
        CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play", target_.c_str(), nullptr),
        S_OK);
    ASSERT_EQ(CreateGameTask(GIS_ALL_USERS, instance_, TRUE, 4, L"Site", target_.c_str(), nullptr),
              S_OK);
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_LOCAL_APPDATA)));
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_COMMON_APPDATA)));
    // The parent folder is shared with other games and has to survive.
    EXPECT_TRUE(fs::exists(Folder(CSIDL_LOCAL_APPDATA) + L"\\Microsoft\\Windows\\GameExplorer"));
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
}

}  // namespace
