// Assertion and fatal-error reporting: the box, the log lines, the 1024-character cut, and the
// process's end, which the child program shows.
#include "logmanager/Assert.h"

#include <fstream>
#include <functional>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "logmanager/LogManager.h"

using TestSupport::BoxRecorder;
using TestSupport::Narrow;

namespace {

// The recorder is installed only to prove the absence of log lines: a plain message is shown to
// the user but is no error. Of the 2000 characters the last 976 are dropped.
TEST(ShowMessage, ShowsTheFirst1024CharactersAndLogsNothing) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    BoxRecorder boxes;
    std::string text(2000, 'm');
    ShowMessage("%s", text.c_str());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Narrow(boxes.Boxes()[0].text), text.substr(0, 1024));
    EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), "Message");
    EXPECT_EQ(boxes.Boxes()[0].type, 0u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(AssertFailed, CancelReturnsAfterLoggingTheMessageAsOneLine) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    // Answering Cancel is what lets AssertFailed return, so that the checks below can run in this
    // process.
    BoxRecorder boxes(IDCANCEL);
    AssertFailed("value %d of %s", 3, "x");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"value 3 of x\r\n"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Narrow(boxes.Boxes()[0].text), "value 3 of x");
    EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), "Assert failed! Cancel to continue.");
    // 0x41031 combines OK and Cancel buttons (0x1), the exclamation icon (0x30), system modal
    // (0x1000) and topmost (0x40000).
    EXPECT_EQ(boxes.Boxes()[0].type, 0x41031u);
}

TEST(AssertFailed, CutsTheMessageAfter1024Characters) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    BoxRecorder boxes;
    std::string text(1500, 'c');
    AssertFailed("%s", text.c_str());
    // The cut applies to the message alone. The line end is added after it, so the logged line is
    // 1026 characters long.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{text.substr(0, 1024) + "\r\n"});
}

// The box handler sees how many error lines were logged by the time the box shows.
size_t linesAtBox = 0;
// The handlers are plain functions and cannot capture the test's recorder, so they reach it
// through this pointer. It must be set before the assertion fires.
TestSupport::ChannelRecorder* current = nullptr;
int CountLines(const char*, const char*, unsigned) {
    linesAtBox = current->Lines().size();
    return IDCANCEL;
}
// The handler takes a narrow and a wide function together. This one leaves the count alone, so a
// box shown through it would leave linesAtBox at 0 and fail the test.
int CountLinesWide(const wchar_t*, const wchar_t*, unsigned) { return IDCANCEL; }

TEST(AssertMacro, LogsTheLocationLineThenTheMessageBeforeTheBox) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    current = &log;
    LogManager::ScopedMessageBoxHandler handler({&CountLines, &CountLinesWide});
    // The Assert must stay on the very next line, since the expected line number is worked out
    // from this one.
    int line = __LINE__ + 1;
    Assert(1 + 1 == 3);
    std::string file = __FILE__;
    // googletest turns the test into a class named after suite and test, joined by an underscore
    // and ending in _Test, whose TestBody holds the code. Renaming the test therefore means
    // changing this string.
    std::string function =
        "{anonymous}::AssertMacro_LogsTheLocationLineThenTheMessageBeforeTheBox_Test::TestBody";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               file + "(" + std::to_string(line) + ") : Assert() failed\r\n",
                               "Assert failed, 1 + 1 == 3, " + file + ", " + function + ", " +
                                   std::to_string(line) + "\r\n"}));
    // Both lines are already in the log when the box opens, so they are kept even if the process
    // ends at the box.
    EXPECT_EQ(linesAtBox, 2u);
}

TEST(AssertMacro, TrueExpressionsReportNothing) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    Assert(2 + 2 == 4);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(QualifiedFunctionName, KeepsTheQualifiedNameWithoutReturnTypeAndParameters) {
    // The inputs are signatures as __PRETTY_FUNCTION__ spells them. The hard ones have spaces or
    // parentheses inside the name: the space in "<char, std::string>" does not end the return
    // type, and the first pair in "operator()(int)" is part of the name while the second holds the
    // parameters.
    struct {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"std::string FileUtils::ExtractFileExt(const string&)", "FileUtils::ExtractFileExt"},
        {"void Game::Load()", "Game::Load"},
        {"int main(int, char**)", "main"},
        {"int StdLib::GrowCharBuffer<char, std::string>::VPrintf(const char*, va_list)",
         "StdLib::GrowCharBuffer<char, std::string>::VPrintf"},
        {"std::map<int, int> Cache::Get() const", "Cache::Get"},
        {"main()::<lambda(int)>", "main::<lambda(int)>"},
        {"Game::Vec::operator()(int)::<lambda()>", "Game::Vec::operator()::<lambda()>"},
        {"bool Game::operator<(const Game::Vec&, const Game::Vec&)", "Game::operator<"},
        {"bool operator<(:const Vec&", "operator<"},  // cut short: no closing parenthesis
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LogManager::QualifiedFunctionName(c.pretty), c.name);
}

// The name each of these functions reports, from its own __PRETTY_FUNCTION__.
#define REPORT_NAME() (reported = LogManager::QualifiedFunctionName(__PRETTY_FUNCTION__))
// Holds the name from the latest call only; each function below overwrites it.
std::string reported;

}  // namespace

namespace Game {

// Each member reports its own name and does nothing else of note. The comma operator puts the
// report in front of the returned value. As constructors and the destructor report too, a stray
// temporary Vec in a test case would overwrite the name under test.
struct Vec final {
    Vec() { REPORT_NAME(); }
    explicit Vec(int) { REPORT_NAME(); }
    ~Vec() { REPORT_NAME(); }
    // The operators made of angle brackets matter because the same characters also open and close
    // template arguments in a signature.
    bool operator<(const Vec&) const { return REPORT_NAME(), false; }
    bool operator<=(const Vec&) const { return REPORT_NAME(), false; }
    bool operator<<(int) const { return REPORT_NAME(), false; }
    bool operator>(const Vec&) const { return REPORT_NAME(), false; }
    bool operator>>(int) const { return REPORT_NAME(), false; }
    const Vec* operator->() const { return REPORT_NAME(), this; }
    void operator()(int) { REPORT_NAME(); }
    int operator[](int) { return REPORT_NAME(), 0; }
    Vec& operator=(const Vec&) { return REPORT_NAME(), *this; }
    // A conversion operator has its target type as part of its name, and that type may contain
    // spaces, as in "operator const char*".
    explicit operator int() const { return REPORT_NAME(), 0; }
    explicit operator const char*() const { return REPORT_NAME(), nullptr; }
    explicit operator std::vector<int>() const { return REPORT_NAME(), std::vector<int>(); }
    static void Make() { REPORT_NAME(); }
    virtual void Run() { REPORT_NAME(); }
};

// The expected name is Game::Store<T>::Put, with the parameter T and not the int it is called
// with.
template <typename T>
struct Store {
    void Put(const T&) { REPORT_NAME(); }
};

// For a function template the name is plain Game::Sum, without template arguments.
template <typename T, int N>
T Sum(T value) {
    return REPORT_NAME(), value * N;
}

void Handle(int) {}
// In a function that returns a function pointer, the name and its parameters stand inside the
// declarator, between the return type and the outer parameter list. Cutting at the last space or
// the last parenthesis would not find it.
void (*Handler())(int) { return REPORT_NAME(), &Handle; }
std::vector<int> (*Factory(int))(const char*) { return REPORT_NAME(), nullptr; }

void RunLambda() {
    auto lambda = [](int) { REPORT_NAME(); };
    lambda(1);
}

void RunLocal() {
    struct Local {
        void Run() { REPORT_NAME(); }
    };
    Local().Run();
}

struct Pool {
    // Only operator new reports. The delete in the test case runs afterwards, and since operator
    // delete and the implicit constructor stay silent, the name from operator new survives.
    static void* operator new(std::size_t size) { return REPORT_NAME(), ::operator new(size); }
    static void operator delete(void* block) { ::operator delete(block); }
};

namespace {
void Hidden() { REPORT_NAME(); }
}  // namespace

}  // namespace Game

namespace {

// Room for a Vec whose constructors and destructor are called on their own.
alignas(Game::Vec) unsigned char storage[sizeof(Game::Vec)];

TEST(QualifiedFunctionName, NamesEveryKindOfFunctionAsItsQualifiedName) {
    // These two constructors report as well, but before the loop, which resets the name ahead of
    // each case.
    Game::Vec vec;
    Game::Vec other;
    struct {
        // std::function gives the differing lambda types one type, so that they fit in a single
        // table.
        std::function<void()> call;
        const char* name;
    } cases[] = {
        {[] { new (storage) Game::Vec; }, "Game::Vec::Vec"},
        {[] { new (storage) Game::Vec(1); }, "Game::Vec::Vec"},
        {[] { std::launder(reinterpret_cast<Game::Vec*>(storage))->~Vec(); }, "Game::Vec::~Vec"},
        {[&] { (void)(vec < vec); }, "Game::Vec::operator<"},
        {[&] { (void)(vec <= vec); }, "Game::Vec::operator<="},
        {[&] { (void)(vec << 1); }, "Game::Vec::operator<<"},
        {[&] { (void)(vec > vec); }, "Game::Vec::operator>"},
        {[&] { (void)(vec >> 1); }, "Game::Vec::operator>>"},
        {[&] { (void)vec.operator->(); }, "Game::Vec::operator->"},
        {[&] { vec(1); }, "Game::Vec::operator()"},
        {[&] { (void)vec[1]; }, "Game::Vec::operator[]"},
        {[&] { vec = other; }, "Game::Vec::operator="},
        {[&] { (void)static_cast<int>(vec); }, "Game::Vec::operator int"},
        {[&] { (void)static_cast<const char*>(vec); }, "Game::Vec::operator const char*"},
        {[&] { (void)static_cast<std::vector<int>>(vec); }, "Game::Vec::operator std::vector<int>"},
        {[] { Game::Vec::Make(); }, "Game::Vec::Make"},
        {[&] { vec.Run(); }, "Game::Vec::Run"},
        {[] { Game::Store<int>().Put(1); }, "Game::Store<T>::Put"},
        {[] { Game::Sum<int, 3>(1); }, "Game::Sum"},
        {[] { Game::Handler(); }, "Game::Handler"},
        {[] { Game::Factory(1); }, "Game::Factory"},
        {[] { Game::RunLambda(); }, "Game::RunLambda::<lambda(int)>"},
        {[] { Game::RunLocal(); }, "Game::RunLocal::Local::Run"},
        {[] { delete new Game::Pool; }, "Game::Pool::operator new"},
        {[] { Game::Hidden(); }, "Game::{anonymous}::Hidden"},
    };
    // The order of the cases matters at the start: the destructor case destroys the Vec that the
    // case before it built in the storage.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Without the reset, a call that reports nothing could pass on its predecessor's name, as
        // the first two cases expect the same one.
        reported = "(not called)";
        cases[i].call();
        EXPECT_EQ(reported, cases[i].name) << "case " << i;
    }
}

TEST(QualifiedFunctionName, TheMacroReportsTheEnclosingFunctionOfALambda) {
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    BoxRecorder boxes;
    // The lambda is called on the spot, and the assertion inside it must name the lambda together
    // with the test body around it.
    [] { Assert(false); }();
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[1].find(", {anonymous}::QualifiedFunctionName_TheMacroReportsTheEnclosing"
                                  "FunctionOfALambda_Test::TestBody::<lambda()>, "),
              std::string::npos)
        << log.Lines()[1];
}

TEST(AssertFailed, ShowsTheCursorOnceMoreBeforeEachBox) {
    // Static, because the member functions of a local struct cannot use the ordinary local
    // variables of the function around it.
    static int countAtBox = 0;
    struct Box {
        // ShowCursor returns the counter after changing it, so the counter can only be read by
        // moving it. Lowering from 0 gives -1, adding 1 gives back 0, and the second call restores
        // the counter.
        static int Count() {
            int count = ::ShowCursor(FALSE) + 1;
            ::ShowCursor(TRUE);
            return count;
        }
        static int Narrow(const char*, const char*, unsigned) {
            return countAtBox = Count(), IDCANCEL;
        }
        static int Wide(const wchar_t*, const wchar_t*, unsigned) { return IDCANCEL; }
    };
    TestSupport::ChannelRecorder log(LogManager::ErrorChannel);
    LogManager::ScopedMessageBoxHandler handler({&Box::Narrow, &Box::Wide});
    int before = Box::Count();
    AssertFailed("first");
    EXPECT_EQ(countAtBox, before + 1);
    AssertFailed("second");
    // The counter is global to this test's boxes: after two failed assertions it stands two
    // higher, and the plain message that follows must not raise it further.
    EXPECT_EQ(countAtBox, before + 2) << "raised once for each box and not lowered again";
    ShowMessage("information");
    EXPECT_EQ(countAtBox, before + 2);
    // The two calls below take back the two raises, so that later tests start from the counter
    // found here.
    EXPECT_EQ(Box::Count(), before + 2);
    ::ShowCursor(FALSE);
    ::ShowCursor(FALSE);
}

// The child program answers its own box and ends as the handlers decide; the message reaches the
// error log before the box, and the cursor has been shown once more by the time the box is up.
TEST(ReportingProcess, StopsWithExitCode1OrReturnsOnCancel) {
    // Only a cancelled assertion goes on: the child prints "returned" and exits with 0. A fatal
    // error ends with 1 whichever button answers the box.
    struct {
        const wchar_t* arguments;
        DWORD exitCode;
        const char* output;
        const char* logged;
    } cases[] = {
        {L"assert ok", 1, "cursor+1;", ": asserted 7\r\n"},
        {L"assert cancel", 0, "cursor+1;returned", ": asserted 7\r\n"},
        {L"fatal ok", 1, "cursor+1;", ": fatal 8\r\n"},
        {L"fatal cancel", 1, "cursor+1;", ": fatal 8\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        TestSupport::DiagnosticsChild child;
        TestSupport::ProcessResult result = child.Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
        // The message is searched for within the log, so the text before its colon is not checked
        // here.
        EXPECT_NE(child.Log(L"k2_Error.log").find(c.logged), std::string::npos);
    }
}

}  // namespace
