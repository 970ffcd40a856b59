// Task shortcuts as real links in the task folders; and the ones that are refused or fail: nothing
// is reported as done that was not done, and a failed task leaves no folder behind.
#include "gameexplorer/GameTasks.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "Std/internal/SystemFunctions.h"
#include "TestSupport.h"
#include "gameexplorer/GuidText.h"

namespace fs = std::filesystem;

// The one form an installer's code takes the address of.
static_assert(std::is_same_v<decltype(&RemoveGameTasks), HRESULT (*)(const GUID&)>);
using GameExplorer::GuidText;
using TestSupport::Narrow;

namespace {

std::wstring InstanceFolder(int csidl, const GUID& instance) {
    wchar_t base[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base);
    return std::wstring(base) + L"\\Microsoft\\Windows\\GameExplorer\\" + GuidText(instance);
}

class TaskFailures : public testing::Test {
protected:
    void SetUp() override { ::CoCreateGuid(&instance_); }
    void TearDown() override { RemoveGameTasks(instance_); }
    std::wstring UserFolder() const { return InstanceFolder(CSIDL_LOCAL_APPDATA, instance_); }
    HRESULT Create(int number, const wchar_t* name, const wchar_t* target) {
        return CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, number, name, target, nullptr);
    }

    GUID instance_ = GUID_NULL;
    std::wstring target_ = FileUtils::GetExePathW();
};

TEST_F(TaskFailures, RefusesEveryNameThatIsNotOneFileNameBeforeMakingAFolder) {
    const std::wstring tooLong(252, L'n');  // with ".lnk", one more than a component holds
    const wchar_t* refused[] = {
        L"C:evil",
        L"NUL",
        L"nul.txt",
        L"NUL .txt",
        L"CON",
        L"Aux",
        L"PRN.lnk",
        L"COM1",
        L"com9.x",
        L"LPT1",
        L"lpt9.txt",
        L"name.",
        L"name ",
        L"a<b",
        L"a>b",
        L"a|b",
        L"a?b",
        L"a*b",
        L"a\"b",
        L"tab\tx",
        L"..",
        L"x..y",
        tooLong.c_str(),
        // The other names the system reserves for devices.
        L"COM0",
        L"lpt0.txt",
        L"COM\u00B9",
        L"COM\u00B2",
        L"LPT\u00B3.lnk",
        L"CONIN$",
        L"conout$",
        L"CONOUT$ .x",
    };
    for (const wchar_t* name : refused) {
        EXPECT_EQ(Create(0, name, target_.c_str()), E_INVALIDARG) << Narrow(name);
        EXPECT_FALSE(fs::exists(UserFolder())) << Narrow(name) << " left a folder";
    }
    // Near misses are ordinary names.
    int number = 0;
    for (const wchar_t* name :
         {L"COM10", L"Console", L"LPT", L"nul-free", L".hidden", L"COM\u2074", L"CONIN"}) {
        EXPECT_EQ(Create(number, name, target_.c_str()), S_OK) << Narrow(name);
        EXPECT_TRUE(fs::exists(UserFolder() + L"\\PlayTasks\\" + std::to_wstring(number++) + L"\\" +
                               name + L".lnk"))
            << Narrow(name);
    }
}

TEST_F(TaskFailures, RefusesANullOrEmptyLaunchPathInBothWidths) {
    EXPECT_EQ(Create(0, L"Play", nullptr), E_INVALIDARG);
    EXPECT_EQ(Create(0, L"Play", L""), E_INVALIDARG);
    EXPECT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, "Play", nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, "Play", "", ""), E_INVALIDARG);
    EXPECT_FALSE(fs::exists(UserFolder()));
}

TEST_F(TaskFailures, RefusesATargetTheShellLinkDoesNotTake) {
    const std::wstring overLong = L"C:\\" + std::wstring(300, L'a') + L".exe";
    for (const std::wstring& target : {std::wstring(L"C:\\Games\\a\"b.exe"), overLong}) {
        EXPECT_EQ(Create(0, L"Play", target.c_str()), E_INVALIDARG) << Narrow(target);
        EXPECT_FALSE(fs::exists(UserFolder())) << Narrow(target);
    }
}

TEST_F(TaskFailures, RefusesWhatTheLinkDoesNotKeepAndWhatRemovalCouldNotTakeAway) {
    // The per-user link path is the instance folder, PlayTasks\0\, the name and ".lnk".
    const size_t folder = (UserFolder() + L"\\PlayTasks\\0\\").size();
    const std::wstring longest(MAX_PATH - 1 - folder - 4, L'n');
    struct {
        std::wstring name, target;
        HRESULT result;
    } cases[] = {
        {L"Play", L"C:\\Games\\\u0418\u0433\u0440\u0430\\game.exe", E_INVALIDARG},
        {L"Play", L"C:\\Games\\\u6E38\u620F\\game.exe", E_INVALIDARG},
        {longest + L"n", target_, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
        {L"Site", L"https://example.com/\u00E9", E_INVALIDARG},
        {L"Site", L"https://example.com/a b", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Create(0, c.name.c_str(), c.target.c_str()), c.result) << Narrow(c.target);
        EXPECT_FALSE(fs::exists(UserFolder())) << Narrow(c.target);
    }
    ASSERT_EQ(Create(0, longest.c_str(), target_.c_str()), S_OK);
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
    EXPECT_FALSE(fs::exists(UserFolder()));
}

TEST_F(TaskFailures, ALinkThatCannotBeSavedTakesTheFoldersItMadeAway) {
    // A valid name that Wine cannot store: 200 characters take 400 bytes as a Unix file name.
    const std::wstring unstorable(200, L'\u00E9');
    EXPECT_TRUE(FAILED(Create(7, unstorable.c_str(), target_.c_str())));
    EXPECT_FALSE(fs::exists(UserFolder())) << "every folder of the failed task was new";

    ASSERT_EQ(Create(0, L"Play", target_.c_str()), S_OK);
    EXPECT_TRUE(FAILED(Create(7, unstorable.c_str(), target_.c_str())));
    EXPECT_FALSE(fs::exists(UserFolder() + L"\\PlayTasks\\7"));
    EXPECT_TRUE(fs::exists(UserFolder() + L"\\PlayTasks\\0\\Play.lnk")) << "older tasks stay";
}

TEST_F(TaskFailures, RemoveGameTasksReportsALinkThatCannotBeDeleted) {
    ASSERT_EQ(Create(0, L"Play", target_.c_str()), S_OK);
    ASSERT_EQ(CreateGameTask(GIS_ALL_USERS, instance_, TRUE, 1, L"Site", target_.c_str(), nullptr),
              S_OK);
    std::wstring link = UserFolder() + L"\\PlayTasks\\0\\Play.lnk";
    {
        // Open without delete sharing, as a running shell might hold it.
        Scoped::FileHandle held(::CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
        EXPECT_EQ(RemoveGameTasks(instance_), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(fs::exists(link));
        EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_COMMON_APPDATA, instance_)))
            << "the other tree is emptied all the same";
    }
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
    EXPECT_FALSE(fs::exists(UserFolder()));
}

struct Link {
    std::wstring target, arguments, workingDirectory;
};

Link ReadLink(const std::wstring& path) {
    Scoped::ComInitializer com;
    Link link;
    Scoped::ComPtr<IShellLinkW> shell;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shell.ReceiveVoid())))
        return link;
    Scoped::ComPtr<IPersistFile> file;
    shell->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (FAILED(file->Load(path.c_str(), STGM_READ))) return link;
    wchar_t text[MAX_PATH] = {};
    shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    link.target = text;
    shell->GetArguments(text, MAX_PATH);
    link.arguments = text;
    shell->GetWorkingDirectory(text, MAX_PATH);
    link.workingDirectory = text;
    return link;
}

class GameTasks : public testing::Test {
protected:
    void TearDown() override { RemoveGameTasks(instance_); }
    std::wstring InstanceFolder(int csidl) const { return ::InstanceFolder(csidl, instance_); }

    GUID instance_ = TestSupport::NewGuid();
    std::wstring target_ = FileUtils::GetExePathW();  // an existing file
    std::wstring targetFolder_ = FileUtils::GetExeDirW() + L"\\";
};

TEST_F(GameTasks, WritesRealLinksUnderTheTreeOfTheScope) {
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

TEST_F(GameTasks, AQuotedTargetIsThePathInsideAndAWebAddressAnInternetShortcut) {
    ASSERT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play",
                             (L"\"" + target_ + L"\"").c_str(), nullptr),
              S_OK);
    Link link = ReadLink(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks\\0\\Play.lnk");
    EXPECT_EQ(Narrow(link.target), Narrow(target_));
    EXPECT_EQ(Narrow(link.workingDirectory), Narrow(targetFolder_));

    for (const wchar_t* address :
         {L"https://example.com/support?id=2", L"mailto:help@example.com"}) {
        ASSERT_EQ(CreateGameTask(GIS_ALL_USERS, instance_, TRUE, 1, L"Site", address, nullptr),
                  S_OK)
            << Narrow(address);
        std::ifstream file(
            fs::path(InstanceFolder(CSIDL_COMMON_APPDATA) + L"\\SupportTasks\\1\\Site.url"));
        std::string section, url;
        std::getline(file, section);
        std::getline(file, url);
        EXPECT_EQ(section, "[InternetShortcut]");
        EXPECT_EQ(url, "URL=" + Narrow(address));
    }
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_COMMON_APPDATA) + L"\\SupportTasks\\1\\Site.lnk"));
}

TEST_F(GameTasks, RefusesNamesThatLeadOutOfTheTaskFolder) {
    for (const wchar_t* name : {L"..\\..\\evil", L"a/b", L"sub\\name", L"..", L"x..y", L""}) {
        EXPECT_EQ(
            CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, name, target_.c_str(), nullptr),
            E_INVALIDARG)
            << Narrow(name);
    }
    EXPECT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play",
                             static_cast<const wchar_t*>(nullptr), nullptr),
              E_INVALIDARG);
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_LOCAL_APPDATA)));
}

TEST_F(GameTasks, ALinkThatCannotBeSavedIsReported) {
    // A file where the task folder should be: the folder cannot be made, the link not saved.
    fs::create_directories(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks");
    std::ofstream(fs::path(InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks\\0")) << "x";
    HRESULT hr =
        CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play", target_.c_str(), nullptr);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

TEST_F(GameTasks, RemoveGameTasksEmptiesBothTreesAndSucceedsWhenNothingIsThere) {
    ASSERT_EQ(
        CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play", target_.c_str(), nullptr),
        S_OK);
    ASSERT_EQ(CreateGameTask(GIS_ALL_USERS, instance_, TRUE, 4, L"Site", target_.c_str(), nullptr),
              S_OK);
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_LOCAL_APPDATA)));
    EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_COMMON_APPDATA)));
    EXPECT_TRUE(fs::exists(fs::path(InstanceFolder(CSIDL_LOCAL_APPDATA)).parent_path()));
    EXPECT_EQ(RemoveGameTasks(instance_), S_OK);
}

// Before Vista the entry's final path and its deletion come from ntdll: tasks are removed alike,
// a read-only link too, whichever of the two newer calls the system lacks.
TEST_F(GameTasks, RemovalWorksAlikeWithoutVistasFileCalls) {
    using StdLib::internal::ScopedMissingSystemFunction;
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"GetFinalPathNameByHandleW"},
        {"SetFileInformationByHandle"},
        {"GetFinalPathNameByHandleW", "SetFileInformationByHandle"}};
    for (const auto& missing : cases) {
        SCOPED_TRACE(missing.size() == 1 ? missing[0]
                                         : std::to_string(missing.size()) + " missing");
        std::vector<std::unique_ptr<ScopedMissingSystemFunction>> reported;
        for (const char* name : missing)
            reported.push_back(std::make_unique<ScopedMissingSystemFunction>(name));
        ASSERT_EQ(CreateGameTask(GIS_CURRENT_USER, instance_, FALSE, 0, L"Play", target_.c_str(),
                                 nullptr),
                  S_OK);
        ASSERT_EQ(
            CreateGameTask(GIS_ALL_USERS, instance_, TRUE, 2, L"Manual", target_.c_str(), nullptr),
            S_OK);
        std::wstring link = InstanceFolder(CSIDL_LOCAL_APPDATA) + L"\\PlayTasks\\0\\Play.lnk";
        ASSERT_TRUE(::SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_READONLY));
        std::wstring kept = L"unchanged";
        EXPECT_EQ(RemoveGameTasksReportingKeptLink(instance_, kept), S_OK);
        EXPECT_EQ(kept, L"");
        EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_LOCAL_APPDATA)));
        EXPECT_FALSE(fs::exists(InstanceFolder(CSIDL_COMMON_APPDATA)));
    }
}

}  // namespace
