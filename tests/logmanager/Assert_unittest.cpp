// Assertion and fatal-error reporting: the box, the log lines, the 1024-character cut, and the
// process's end, which the child program shows.
#include "logmanager/Assert.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "logmanager/LogManager.h"

using TestSupport::BoxRecorder;
using TestSupport::Narrow;

namespace {

class ErrorLines : public LogManager::ILogOutput {
public:
    ErrorLines() { LogManager::AddOutput(LogManager::ErrorChannel, this); }
    ~ErrorLines() override { LogManager::RemoveOutput(LogManager::ErrorChannel, this); }
    void Write(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

TEST(ShowMessage, ShowsTheFirst1024CharactersAndLogsNothing) {
    ErrorLines log;
    BoxRecorder boxes;
    std::string text(2000, 'm');
    ShowMessage("%s", text.c_str());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Narrow(boxes.Boxes()[0].text), text.substr(0, 1024));
    EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), "Message");
    EXPECT_EQ(boxes.Boxes()[0].type, 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(AssertFailed, CancelReturnsAfterLoggingTheMessageAsOneLine) {
    ErrorLines log;
    BoxRecorder boxes(IDCANCEL);
    AssertFailed("value %d of %s", 3, "x");
    EXPECT_EQ(log.lines, std::vector<std::string>{"value 3 of x\r\n"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Narrow(boxes.Boxes()[0].text), "value 3 of x");
    EXPECT_EQ(Narrow(boxes.Boxes()[0].caption), "Assert failed! Cancel to continue.");
    EXPECT_EQ(boxes.Boxes()[0].type, 0x41031u);
}

TEST(AssertFailed, CutsTheMessageAfter1024Characters) {
    ErrorLines log;
    BoxRecorder boxes;
    std::string text(1500, 'c');
    AssertFailed("%s", text.c_str());
    EXPECT_EQ(log.lines, std::vector<std::string>{text.substr(0, 1024) + "\r\n"});
}

// The box handler sees how many error lines were logged by the time the box shows.
size_t linesAtBox = 0;
ErrorLines* current = nullptr;
int CountLines(const char*, const char*, unsigned) {
    linesAtBox = current->lines.size();
    return IDCANCEL;
}
int CountLinesWide(const wchar_t*, const wchar_t*, unsigned) { return IDCANCEL; }

TEST(AssertMacro, LogsTheLocationLineThenTheMessageBeforeTheBox) {
    ErrorLines log;
    current = &log;
    LogManager::ScopedMessageBoxHandler handler({&CountLines, &CountLinesWide});
    int line = __LINE__ + 1;
    Assert(1 + 1 == 3);
    std::string file = __FILE__;
    std::string function =
        "{anonymous}::AssertMacro_LogsTheLocationLineThenTheMessageBeforeTheBox_Test::TestBody";
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             file + "(" + std::to_string(line) + ") : Assert() failed\r\n",
                             "Assert failed, 1 + 1 == 3, " + file + ", " + function + ", " +
                                 std::to_string(line) + "\r\n"}));
    EXPECT_EQ(linesAtBox, 2u);
}

TEST(AssertMacro, TrueExpressionsReportNothing) {
    ErrorLines log;
    Assert(2 + 2 == 4);
    EXPECT_TRUE(log.lines.empty());
}

TEST(QualifiedFunctionName, KeepsTheQualifiedNameWithoutReturnTypeAndParameters) {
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
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LogManager::QualifiedFunctionName(c.pretty), c.name);
}

// The child program answers its own box and ends as the handlers decide; the message reaches the
// error log before the box.
TEST(ReportingProcess, StopsWithExitCode1OrReturnsOnCancel) {
    struct {
        const wchar_t* arguments;
        DWORD exitCode;
        const char* output;
        const char* logged;
    } cases[] = {
        {L"assert ok", 1, "", ": asserted 7\r\n"},
        {L"assert cancel", 0, "returned", ": asserted 7\r\n"},
        {L"fatal ok", 1, "", ": fatal 8\r\n"},
        {L"fatal cancel", 1, "", ": fatal 8\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        TestSupport::TempDir dir;
        std::filesystem::copy_file(TestSupport::FixturePath(L"diagnostics_child.exe"),
                                   dir / L"child.exe");
        std::wstring command = L"\"" + (dir / L"child.exe") + L"\" " + c.arguments;
        TestSupport::ProcessResult result = TestSupport::RunProcess(command, dir.Path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
        EXPECT_NE(TestSupport::ReadFileBytes(dir / L"profile\\k2_Error.log").find(c.logged),
                  std::string::npos);
    }
}

}  // namespace
