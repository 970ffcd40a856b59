// The start-up checks that Wine cannot vary, driven through the probes, and the module-list rules
// against real modules.
#include "launcher/Launcher.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "TestSupport.h"

using TestSupport::BoxRecorder;
using TestSupport::Narrow;

namespace {

// The probes are plain function pointers and carry no state, so the answers are static. They
// persist from one case to the next, which is why each case must set all three.
struct FakeDisplay {
    static inline BOOL succeeds = TRUE;
    static inline DWORD bitsPerPixel = 32;
    static inline int remoteSession = 0;

    // The expectations hold the caller to filling in dmSize and dmDriverExtra before the call, as
    // the Windows function demands.
    static BOOL WINAPI EnumDisplaySettings(LPCSTR device, DWORD mode, DEVMODEA* devMode) {
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(mode, ENUM_CURRENT_SETTINGS);
        EXPECT_EQ(devMode->dmSize, sizeof(DEVMODEA));
        EXPECT_EQ(devMode->dmDriverExtra, 0);
        // On failure the depth is left as the caller had it, so a refusal over it would come from
        // a value that was never read.
        if (succeeds) devMode->dmBitsPerPel = bitsPerPixel;
        return succeeds;
    }
    static int WINAPI GetSystemMetrics(int index) {
        EXPECT_EQ(index, SM_REMOTESESSION);
        return remoteSession;
    }
};

constexpr StartUpProbes kFakeProbes = {&FakeDisplay::EnumDisplaySettings,
                                       &FakeDisplay::GetSystemMetrics};

TEST(StartUp, RefusesPoorDisplaysAndRemoteSessionsAfterEnteringTheExeFolder) {
    // The second case is both too shallow and remote and expects the display box, which fixes the
    // order of the two checks. With 8 bits the depth passes and the remote box follows. 0x7FFF
    // shows that any nonzero metric counts as remote, not just 1.
    struct {
        BOOL enumSucceeds;
        DWORD bitsPerPixel;
        int remoteSession;
        const char* text;
        const char* caption;
    } cases[] = {
        // enum  bpp remote  text, caption
        {TRUE, 4, 0,
         "Current display settings are not supported.\nPlease setup desktop to at minimum "
         "256-color mode and try again.",
         "Error"},
        {TRUE, 4, 1,
         "Current display settings are not supported.\nPlease setup desktop to at minimum "
         "256-color mode and try again.",
         "Error"},
        {TRUE, 8, 1, "You cannot launch this program in a remote session!", "FATAL ERROR"},
        {TRUE, 32, 0x7FFF, "You cannot launch this program in a remote session!", "FATAL ERROR"},
        // A display mode that cannot be read is not held against the machine.
        {FALSE, 0, 1, "You cannot launch this program in a remote session!", "FATAL ERROR"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Starting from the root of the drive makes the folder check at the end of the loop
        // meaningful: it can only pass if RunStartUp itself changed the folder, even though it
        // then refused to start.
        TestSupport::ScopedCurrentDirectory inRoot(L"C:\\");
        FakeDisplay::succeeds = cases[i].enumSucceeds;
        FakeDisplay::bitsPerPixel = cases[i].bitsPerPixel;
        FakeDisplay::remoteSession = cases[i].remoteSession;
        BoxRecorder boxes;

        EXPECT_EQ(RunStartUp(kFakeProbes), -1);

        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // The box must come through the narrow handler, not the wide one.
        EXPECT_FALSE(boxes.Boxes()[0].wide);
        EXPECT_EQ(Narrow(boxes.Boxes()[0].text), cases[i].text);
        EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), cases[i].caption);
        // 0x10 is an OK button with the error icon.
        EXPECT_EQ(boxes.Boxes()[0].type, 0x10u);
        wchar_t cwd[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, cwd);
        EXPECT_EQ(Narrow(cwd), Narrow(FileUtils::GetExeDirW()));
    }
}

// Loads the module list from a folder of copies of the recording fixture module.
class ModuleList : public testing::Test {
protected:
    // The list pointer and the DLL directory both belong to the whole process, so TearDown puts
    // them back for the tests that follow. The DLL directory is what lets bare names such as a.dll
    // be found in the temporary folder.
    void SetUp() override {
        savedList_ = GameModuleList;
        ::SetDllDirectoryW(folder_.Path().c_str());
    }
    void TearDown() override {
        ::SetDllDirectoryW(nullptr);
        GameModuleList = savedList_;
    }
    void Provide(const wchar_t* name) {
        std::filesystem::copy_file(TestSupport::FixturePath(L"fixture_module.dll"), folder_ / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Returns the names of the modules that were loaded, in order, and releases each handle. On
    // failure it still returns those loaded before the failing one, so the caller can see where
    // loading stopped.
    std::vector<std::string> Load(const char* list, bool expectSuccess) {
        GameModuleList = list;
        GameModule table[MaxGameModules] = {};
        // If the count is never set, -1 makes the loop below run zero times.
        int count = -1;
        EXPECT_EQ(LoadGameModules(table, count), expectSuccess) << list;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            EXPECT_NE(table[i].handle, nullptr) << table[i].name;
            names.push_back(table[i].name);
            ::FreeLibrary(table[i].handle);
        }
        return names;
    }

    TestSupport::TempDir folder_;
    const char* savedList_ = nullptr;
};

TEST_F(ModuleList, SplitsAtSpacesAndEndsAtADashTokenOrTheEnd) {
    // There is a -a.dll but no -b.dll, so taking "-b" for a module would fail the load. Since
    // c.dll exists, going on past "-b" would show up as an extra name.
    for (const wchar_t* name : {L"a.dll", L"b.dll", L"c.dll", L"-a.dll"}) Provide(name);
    using Names = std::vector<std::string>;
    struct {
        const char* list;
        Names expected;
    } cases[] = {
        {"a", {"a.dll"}},
        {"a b c", {"a.dll", "b.dll", "c.dll"}},
        {"a  b", {"a.dll", "b.dll"}},    // two spaces separate like one
        {"a b   ", {"a.dll", "b.dll"}},  // trailing spaces end the list
        {"a -b c", {"a.dll"}},           // a '-' token after the first ends it
        {"a b -", {"a.dll", "b.dll"}},   //
        {"-a b", {"-a.dll", "b.dll"}},   // the first token is always loaded
    };
    for (const auto& c : cases) EXPECT_EQ(Load(c.list, true), c.expected) << c.list;
}

TEST_F(ModuleList, LoadsAtMost32Modules) {
    Provide(L"m.dll");
    std::string list;
    // 33 tokens are one more than fits. The surplus one is dropped without an error, since Load
    // expects success. Loading the same file repeatedly raises its reference count, and Load frees
    // it once for each entry.
    for (int i = 0; i < 33; ++i) list += "m ";
    EXPECT_EQ(Load(list.c_str(), true), std::vector<std::string>(32, "m.dll"));
}

TEST_F(ModuleList, StopsAtTheFirstModuleThatFailsWithItsBox) {
    Provide(L"a.dll");
    // In "a missing a" the first module stays in the table, and the last is not tried, or it would
    // appear among the names. An empty token still gets the extension, hence the name ".dll".
    struct {
        const char* list;
        std::vector<std::string> loaded;
        const char* missing;
    } cases[] = {
        {"a missing a", {"a.dll"}, "missing.dll"},
        {" a", {}, ".dll"},        // an empty first token
        {"", {}, ".dll"},          //
        {"a\tb", {}, "a\tb.dll"},  // only the space separates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        BoxRecorder boxes;
        EXPECT_EQ(Load(c.list, false), c.loaded);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // Only the text up to the error code is compared, and the code itself just has to be
        // there.
        std::string prefix =
            std::string("Can't load specified module - ") + c.missing + ", error : ";
        std::string text = Narrow(boxes.Boxes()[0].text);
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_GT(text.size(), prefix.size()) << "the error code follows";
        EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), "Error");
        EXPECT_EQ(boxes.Boxes()[0].type, 0x10u);
    }
}

// 126 is ERROR_MOD_NOT_FOUND, printed in decimal.
TEST(LoadGameModule, NamesTheFileAndTheSystemErrorCode) {
    BoxRecorder boxes;
    EXPECT_EQ(LoadGameModule("no-such-module.dll"), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Narrow(boxes.Boxes()[0].text),
              "Can't load specified module - no-such-module.dll, error : 126");
}

}  // namespace
