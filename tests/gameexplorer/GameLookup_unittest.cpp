// Finding the game's instance through WMI: Wine's own service, and a fixture locator that answers
// with the GAME object the test chooses.
#include "gameexplorer/GameLookup.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gameexplorer/GuidText.h"

using GameExplorer::GuidText;
using TestSupport::Narrow;
using TestSupport::NewGuid;

namespace {

// Checks what FindGameInstance asks WMI and how it turns the answer into a result and an id. With
// the fixture locator registered, a test sets the GAME object through setGame_, runs the lookup,
// then reads the namespace and query the fixture recorded. The last test registers no fixture and
// so reaches Wine's own service.
constexpr wchar_t kWmiLocatorClass[] = L"{4590F811-1D3A-11D0-891F-00AA004B2E24}";

// The fixture WMI locator, loaded here so that the test can set its GAME object and read back
// the query; COM then finds the same module through the swapped registration.
class FindGameInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryW(TestSupport::FixturePath(L"fixture_wmilocator.dll").c_str());
        // If the module cannot be loaded, this fatal failure keeps the test body from running with
        // null function pointers.
        ASSERT_NE(module_, nullptr);
        setGame_ = GetProcAs<void (*)(const wchar_t*, bool)>(module_, "FixtureSetGame");
        lastQuery_ = GetProcAs<const wchar_t* (*)()>(module_, "FixtureLastQuery");
        lastNamespace_ = GetProcAs<const wchar_t* (*)()>(module_, "FixtureLastNamespace");
    }
    // The exported functions belong to the module and must not be called once this reference is
    // gone.
    void TearDown() override { ::FreeLibrary(module_); }

    HMODULE module_ = nullptr;
    void (*setGame_)(const wchar_t*, bool) = nullptr;
    const wchar_t* (*lastQuery_)() = nullptr;
    const wchar_t* (*lastNamespace_)() = nullptr;
};

TEST_F(FindGameInstanceTest, AsksTheGamesNamespaceForThePathAndParsesTheInstance) {
    TestSupport::ScopedComServer locator(kWmiLocatorClass,
                                         TestSupport::FixturePath(L"fixture_wmilocator.dll"));
    // Finding the object and parsing its id are separate: "not a guid" is still S_OK with a zero
    // id, while no object, or an instance that is not text, is E_FAIL and leaves the id as it was.
    struct {
        const wchar_t* instance;  // null: the query finds nothing
        bool asText;
        bool withGuid;
        HRESULT result;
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
        // The fixture's answer has to be in place before the lookup runs.
        setGame_(cases[i].instance, cases[i].asText);
        GUID guid;
        // Neither a parsed id nor zero, this value shows when the lookup wrote nothing.
        ParseGuidText(L"{11111111-1111-1111-1111-111111111111}", &guid);
        EXPECT_EQ(FindGameInstance(L"C:\\Games\\run.exe", cases[i].withGuid ? &guid : nullptr),
                  cases[i].result);
        // The row that passes no output pointer has a null expected text, which must not be
        // compared.
        if (cases[i].withGuid) {
            EXPECT_EQ(Narrow(GuidText(guid)), cases[i].guid);
        }
        EXPECT_EQ(Narrow(lastNamespace_()), "\\\\.\\root\\cimv2\\Applications\\Games");
        // In the query itself each backslash of the path is doubled, as WQL strings require; the
        // C++ literal doubles them once more.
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
    // Each quote in the path must arrive as \" so that the OR clause remains part of the compared
    // string and does not become a condition.
    FindGameInstance(L"C:\\x\" OR GDFBinaryPath LIKE \"%", nullptr);
    EXPECT_EQ(Narrow(lastQuery_()),
              "WQL: SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\\\x\\\" OR GDFBinaryPath LIKE "
              "\\\"%\"");
}

TEST(FindGameInstance, WinesOwnServiceHasNoGamesNamespace) {
    GUID guid = NewGuid();
    // Kept to show that failing leaves the output unchanged, where a text that does not parse
    // would zero it.
    GUID before = guid;
    EXPECT_EQ(FindGameInstance(L"C:\\Games\\run.exe", &guid), E_FAIL);
    EXPECT_EQ(guid, before);
    EXPECT_EQ(FindGameInstance(static_cast<const wchar_t*>(nullptr), &guid), E_FAIL);
}

}  // namespace
