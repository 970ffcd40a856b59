// The two channels and their streams: how characters become lines and where the lines go.
#include "logmanager/LogManager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

#include "TestSupport.h"

namespace {

// Records each line it receives, with its own tag, into a log shared by several recorders.
class RecordingOutput : public LogManager::ILogOutput {
public:
    RecordingOutput(const char* tag, std::vector<std::string>* log) : tag_(tag), log_(log) {}
    void Write(const char* text) override { log_->push_back(tag_ + text); }

private:
    std::string tag_;
    std::vector<std::string>* log_;
};

class Channels : public testing::Test {
protected:
    void SetUp() override {
        LogManager::AddOutput(LogManager::DebugChannel, &debug_);
        LogManager::AddOutput(LogManager::ErrorChannel, &error_);
    }
    void TearDown() override {
        LogManager::RemoveOutput(LogManager::DebugChannel, &debug_);
        LogManager::RemoveOutput(LogManager::ErrorChannel, &error_);
    }

    std::vector<std::string> lines_;
    RecordingOutput debug_{"debug:", &lines_};
    RecordingOutput error_{"error:", &lines_};
};

TEST_F(Channels, EveryLineEndOfTheDebugStreamEndsALineOfItsOwn) {
    struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"\n", {"debug:\r\n"}},
        {"a\r\nb\n", {"debug:a\r\n", "debug:\r\n", "debug:b\r\n"}},
        {"a\rb\r", {"debug:a\r\n", "debug:b\r\n"}},
        {"no end yet", {}},
        {std::string("x\0y\n", 4), {"debug:x"}},  // outputs read up to the first zero
    };
    for (const auto& c : cases) {
        lines_.clear();
        GetDebugStream() << c.text;
        EXPECT_EQ(lines_, c.lines) << testing::PrintToString(c.text);
        GetDebugStream() << "\n";  // ends what the case left open
    }
}

TEST_F(Channels, ALongLineArrivesWhole) {
    std::string text(5000, 'x');
    text[0] = 'a';
    text[4999] = 'z';
    GetDebugStream() << text << std::endl;
    EXPECT_EQ(lines_, std::vector<std::string>{"debug:" + text + "\r\n"});
}

TEST_F(Channels, AnErrorLineReachesTheErrorOutputsThenTheDebugOutputsAndTheDebuggerTwice) {
    TestSupport::DebuggerOutputRecorder debugger;
    GetErrorStream() << "broken " << 42 << std::endl;
    EXPECT_EQ(lines_, (std::vector<std::string>{"error:broken 42\r\n", "debug:broken 42\r\n"}));
    EXPECT_EQ(debugger.Texts(), (std::vector<std::string>{"broken 42\r\n", "broken 42\r\n"}));
}

TEST_F(Channels, ADebugLineReachesTheDebugOutputsAndTheDebuggerOnce) {
    TestSupport::DebuggerOutputRecorder debugger;
    WriteDebugLine("plain");
    EXPECT_EQ(lines_, std::vector<std::string>{"debug:plain\r\n"});
    EXPECT_EQ(debugger.Texts(), std::vector<std::string>{"plain\r\n"});
}

TEST_F(Channels, AnOutputIsRegisteredOnceAndRemovedOnce) {
    RecordingOutput extra("extra:", &lines_);
    LogManager::AddOutput(LogManager::DebugChannel, &extra);
    LogManager::AddOutput(LogManager::DebugChannel, &extra);
    RecordingOutput never("never:", &lines_);
    LogManager::RemoveOutput(LogManager::DebugChannel, &never);
    WriteDebugLine("once");
    EXPECT_EQ(lines_, (std::vector<std::string>{"debug:once\r\n", "extra:once\r\n"}));

    lines_.clear();
    LogManager::RemoveOutput(LogManager::DebugChannel, &extra);
    WriteDebugLine("gone");
    EXPECT_EQ(lines_, std::vector<std::string>{"debug:gone\r\n"});
}

TEST_F(Channels, EachChannelStartsWithItsOwnFileOutput) {
    LogManager::Channel* channels = LogManager::GetChannels();
    ASSERT_NE(channels, nullptr);
    for (int channel : {LogManager::DebugChannel, LogManager::ErrorChannel}) {
        LogManager::FileOutput* file = LogManager::GetFileOutput(channel);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->IsOpen());
        ASSERT_FALSE(channels[channel].outputs.empty());
        EXPECT_EQ(channels[channel].outputs.front(), file);
    }
}

TEST_F(Channels, ChannelNumbersOutsideTheTableAreIgnored) {
    RecordingOutput odd("odd:", &lines_);
    for (int channel : {-1, 2, 1000}) {
        LogManager::AddOutput(channel, &odd);
        LogManager::WriteLine(channel, "stray\r\n");
        LogManager::RemoveOutput(channel, &odd);
        EXPECT_EQ(LogManager::GetFileOutput(channel), nullptr);
    }
    EXPECT_TRUE(lines_.empty());
}

class CountingOutput : public LogManager::ILogOutput {
public:
    void Write(const char*) override { ++lines; }
    int lines = 0;
};

TEST(LineBuffer, LoggingLinesOfUpTo1020CharactersAllocatesNothingOnceBuilt) {
    std::string line(1020, 'y');
    WriteDebugLine(line.c_str());  // builds the channel table and the line buffer
    CountingOutput counter;
    LogManager::AddOutput(LogManager::DebugChannel, &counter);
    long long before = TestSupport::AllocationCount();
    for (int i = 0; i < 8; ++i) GetDebugStream() << line.c_str() << '\n';
    long long allocations = TestSupport::AllocationCount() - before;
    LogManager::RemoveOutput(LogManager::DebugChannel, &counter);
    EXPECT_EQ(counter.lines, 8);
    EXPECT_EQ(allocations, 0);
}

// A program of its own in a folder of its own: the channels' files under "profile" beside it.
class LoggingProcess : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(TestSupport::FixturePath(L"diagnostics_child.exe"),
                                   dir_ / L"child.exe");
    }
    TestSupport::ProcessResult Run(const wchar_t* arguments) {
        return TestSupport::RunProcess(L"\"" + (dir_ / L"child.exe") + L"\" " + arguments,
                                       dir_.Path());
    }
    std::string Log(const wchar_t* name) {
        return TestSupport::ReadFileBytes(dir_ / L"profile\\" + name);
    }

    TestSupport::TempDir dir_;
};

TEST_F(LoggingProcess, CreatesTheProfileFolderOnFirstUseAndKeepsThePreviousRunAsOld) {
    ASSERT_EQ(Run(L"lines one two").exitCode, 0u);
    std::regex firstRun("\\d+\\.\\d{4}: one\r\n\\d+\\.\\d{4}: two\r\n");
    EXPECT_TRUE(std::regex_match(Log(L"k2_Debug.log"), firstRun)) << Log(L"k2_Debug.log");
    EXPECT_TRUE(std::regex_match(Log(L"k2_Error.log"), std::regex("\\d+\\.\\d{4}: two\r\n")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / L"profile\\k2_Debug.log.old"));

    ASSERT_EQ(Run(L"lines three four").exitCode, 0u);
    EXPECT_TRUE(std::regex_match(Log(L"k2_Debug.log.old"), firstRun));
    EXPECT_NE(Log(L"k2_Debug.log").find(": three\r\n"), std::string::npos);
    EXPECT_EQ(Log(L"k2_Debug.log").find(": one"), std::string::npos);
}

TEST_F(LoggingProcess, ALineLoggedAfterTheChannelsAreGoneNeverReachesADestroyedOutput) {
    TestSupport::ProcessResult result = Run(L"exit-logging");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_NE(Log(L"k2_Debug.log").find(": main ends\r\n"), std::string::npos);
    EXPECT_EQ(Log(L"k2_Debug.log").find("static destructor"), std::string::npos);
}

}  // namespace
