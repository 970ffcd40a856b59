// The two channels and their streams: how characters become lines and where the lines go.
#include "logmanager/LogManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Std/FileUtils.h"
#include "Std/internal/ProcessCopy.h"
#include "TestSupport.h"
#include "logmanager/Assert.h"
#include "logmanager/FileOutput.h"
#include "logmanager/internal/ChannelOptions.h"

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
    std::vector<std::string> lines_;
    TestSupport::ChannelRecorder debug_{LogManager::DebugChannel, "debug:", &lines_};
    TestSupport::ChannelRecorder error_{LogManager::ErrorChannel, "error:", &lines_};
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

TEST_F(Channels, ANullTextIsAnEmptyLineAndTheStreamStaysGood) {
    WriteDebugLine(nullptr);
    GetDebugStream() << static_cast<const char*>(nullptr);
    WriteDebugLine("after");
    GetDebugStream() << "still " << 1 << std::endl;
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"debug:\r\n", "debug:after\r\n", "debug:still 1\r\n"}));
    EXPECT_TRUE(GetDebugStream().good());
}

TEST_F(Channels, ANullOutputIsRefused) {
    LogManager::AddOutput(LogManager::DebugChannel, nullptr);
    LogManager::GetChannels()[LogManager::ErrorChannel].AddOutput(nullptr);
    GetErrorStream() << "delivered" << std::endl;  // would call through the null output
    EXPECT_EQ(lines_, (std::vector<std::string>{"error:delivered\r\n", "debug:delivered\r\n"}));
    for (int channel : {LogManager::DebugChannel, LogManager::ErrorChannel}) {
        const auto& outputs = LogManager::GetChannels()[channel].outputs;
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(), nullptr), 0) << channel;
    }
}

// Each thread logs through streams of its own; what a thread that ended left in them (an unended
// line, its format flags) is gone for the next thread.
TEST_F(Channels, EachThreadHasItsOwnStreamsAndAnEndedThreadLeavesNothingBehind) {
    std::thread([] { GetDebugStream() << std::hex << "left open by an ended thread "; }).join();
    GetDebugStream() << "main ";
    std::thread([] { GetDebugStream() << 255 << std::endl; }).join();
    GetDebugStream() << "ends" << std::endl;
    EXPECT_EQ(lines_, (std::vector<std::string>{"debug:255\r\n", "debug:main ends\r\n"}));
}

// Records the lines it receives, and whether a Write ever began while another was still running.
class OverlapOutput : public LogManager::ILogOutput {
public:
    void Write(const char* text) override {
        if (inside_.exchange(true)) overlapped = true;
        lines.push_back(text);
        ::Sleep(0);  // gives another thread the time to come in, were it let
        inside_ = false;
    }
    std::vector<std::string> lines;
    std::atomic<bool> overlapped{false};

private:
    std::atomic<bool> inside_{false};
};

// While the files take lines from eight threads at once, the outputs added to the channels receive
// them one at a time, each line once, whole, and each thread's in the order it logged them: two
// outputs on the debug channel (in list order), one on the error channel.
TEST(ChannelThreads, AddedOutputsAreCalledOneAtATimeEachLineOnceInEachThreadsOrder) {
    constexpr int kThreads = 8, kLines = 300;
    OverlapOutput first, second, errors;
    LogManager::AddOutput(LogManager::DebugChannel, &first);
    LogManager::AddOutput(LogManager::DebugChannel, &second);
    LogManager::AddOutput(LogManager::ErrorChannel, &errors);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &waiting] {
            --waiting;
            while (waiting > 0) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) {
                std::ostream& stream = i % 3 == 0 ? GetErrorStream() : GetDebugStream();
                stream << "overlap thread " << t << " line " << i << " "
                       << std::string(30 + i % 40, 'o') << std::endl;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    LogManager::RemoveOutput(LogManager::ErrorChannel, &errors);
    LogManager::RemoveOutput(LogManager::DebugChannel, &second);
    LogManager::RemoveOutput(LogManager::DebugChannel, &first);

    EXPECT_FALSE(first.overlapped || second.overlapped || errors.overlapped)
        << "an output was called by two threads at once";
    EXPECT_EQ(second.lines, first.lines) << "the outputs of one channel took the lines in turn";
    std::regex logged("overlap thread (\\d) line (\\d+) (o+)\r\n");
    for (const auto* output : {&first, &errors}) {
        std::vector<int> next(kThreads, 0);
        for (const std::string& line : output->lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, logged)) << line;
            int t = std::stoi(match[1]), i = std::stoi(match[2]);
            if (output == &errors) {
                EXPECT_EQ(i, next[t]) << "thread " << t;
                next[t] = i + 3;
            } else {
                EXPECT_EQ(i, next[t]++) << "thread " << t;
            }
            EXPECT_EQ(match[3].str().size(), 30u + i % 40) << line;
        }
        EXPECT_EQ(output->lines.size(), output == &errors ? kThreads * 100u : kThreads * 300u);
    }
}

// Changes the channel's list from inside its Write, then records like the others.
class ChangingOutput : public RecordingOutput {
public:
    using RecordingOutput::RecordingOutput;
    void Write(const char* text) override {
        RecordingOutput::Write(text);
        if (change) change();
        change = nullptr;
    }
    std::function<void()> change;
};

TEST_F(Channels, AChangeMadeDuringDeliveryTakesEffectFromTheNextLine) {
    lines_.clear();
    ChangingOutput a("A:", &lines_);
    RecordingOutput b("B:", &lines_), c("C:", &lines_);
    std::vector<std::unique_ptr<RecordingOutput>> added;
    for (int i = 0; i < 16; ++i)  // enough to make the list reallocate under the loop
        added.push_back(std::make_unique<RecordingOutput>("N:", &lines_));
    LogManager::RemoveOutput(LogManager::DebugChannel, &debug_);
    LogManager::AddOutput(LogManager::DebugChannel, &a);
    LogManager::AddOutput(LogManager::DebugChannel, &b);
    LogManager::AddOutput(LogManager::DebugChannel, &c);

    a.change = [&] {
        LogManager::RemoveOutput(LogManager::DebugChannel, &a);
        for (auto& output : added) LogManager::AddOutput(LogManager::DebugChannel, output.get());
    };
    WriteDebugLine("one");
    EXPECT_EQ(lines_, (std::vector<std::string>{"A:one\r\n", "B:one\r\n", "C:one\r\n"}));

    lines_.clear();
    WriteDebugLine("two");
    std::vector<std::string> two = {"B:two\r\n", "C:two\r\n"};
    two.insert(two.end(), added.size(), "N:two\r\n");
    EXPECT_EQ(lines_, two);

    for (auto& output : added) LogManager::RemoveOutput(LogManager::DebugChannel, output.get());
    LogManager::RemoveOutput(LogManager::DebugChannel, &b);
    LogManager::RemoveOutput(LogManager::DebugChannel, &c);
}

// Runs its action on every line it receives: logs, asserts or throws from inside Write.
class ActingOutput : public LogManager::ILogOutput {
public:
    explicit ActingOutput(std::function<void(const std::string&)> act) : act_(std::move(act)) {}
    void Write(const char* text) override { act_(text); }

private:
    std::function<void(const std::string&)> act_;
};

// Lines logged from inside an output's Write follow the current line in the order they were
// logged, and every output, before and after the one that logs (the files among them), receives
// each line whole and once.
TEST_F(Channels, ALineLoggedFromInsideAnOutputFollowsTheCurrentLineWholeAndOnce) {
    std::string longInner = "inner " + std::string(5000, 'i');  // regrows the line buffer
    struct {
        const char* name;
        std::function<void()> logInner;
        std::vector<std::string> inner;
    } cases[] = {
        {"stream", [] { GetDebugStream() << "inner " << 1 << std::endl; }, {"inner 1"}},
        {"long line", [&] { GetDebugStream() << longInner << std::endl; }, {longInner}},
        {"WriteLine",
         [] { LogManager::WriteLine(LogManager::DebugChannel, "inner 3\r\n"); },
         {"inner 3"}},
        {"two lines",
         [] {
             WriteDebugLine("inner 4 first");
             LogManager::WriteLine(LogManager::DebugChannel, "inner 4 second\r\n");
         },
         {"inner 4 first", "inner 4 second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        ActingOutput logger([&](const std::string& text) {
            if (text == "outer\r\n") c.logInner();
        });
        LogManager::AddOutput(LogManager::DebugChannel, &logger);
        RecordingOutput after("after:", &lines_);
        LogManager::AddOutput(LogManager::DebugChannel, &after);
        GetDebugStream() << "out"
                         << "er" << std::endl;
        LogManager::RemoveOutput(LogManager::DebugChannel, &after);
        LogManager::RemoveOutput(LogManager::DebugChannel, &logger);
        std::vector<std::string> expected = {"debug:outer\r\n", "after:outer\r\n"};
        for (const std::string& inner : c.inner) {
            expected.push_back("debug:" + inner + "\r\n");
            expected.push_back("after:" + inner + "\r\n");
        }
        EXPECT_EQ(lines_, expected);
    }
}

// An output that logs about every line it sees, its own lines too, ends: the nesting is bounded.
TEST_F(Channels, AnOutputThatLogsOnEveryLineItSeesEnds) {
    int depth = 0;
    ActingOutput echo([&](const std::string&) { GetDebugStream() << "echo " << ++depth << '\n'; });
    LogManager::AddOutput(LogManager::DebugChannel, &echo);
    WriteDebugLine("first");
    LogManager::RemoveOutput(LogManager::DebugChannel, &echo);
    ASSERT_GE(lines_.size(), 2u);
    EXPECT_LT(lines_.size(), 100u);
    EXPECT_EQ(lines_[0], "debug:first\r\n");
    for (size_t i = 1; i < lines_.size(); ++i)
        EXPECT_EQ(lines_[i], "debug:echo " + std::to_string(i) + "\r\n");
    lines_.clear();
    WriteDebugLine("then as before");
    EXPECT_EQ(lines_, std::vector<std::string>{"debug:then as before\r\n"});
}

// An assertion that fails inside an output's Write while an error line is delivered: the error
// line reaches every output whole, and the assertion's lines follow it.
TEST_F(Channels, AnAssertionFailingInsideAnOutputReportsAfterTheLine) {
    TestSupport::BoxRecorder boxes;
    ActingOutput asserting([](const std::string& text) {
        if (text == "error line\r\n") Assert(text.empty());
    });
    LogManager::AddOutput(LogManager::ErrorChannel, &asserting);
    RecordingOutput after("after:", &lines_);
    LogManager::AddOutput(LogManager::DebugChannel, &after);
    GetErrorStream() << "error line" << std::endl;
    LogManager::RemoveOutput(LogManager::DebugChannel, &after);
    LogManager::RemoveOutput(LogManager::ErrorChannel, &asserting);
    ASSERT_GE(lines_.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines_.begin(), lines_.begin() + 3),
              (std::vector<std::string>{"error:error line\r\n", "debug:error line\r\n",
                                        "after:error line\r\n"}));
    std::regex reported(
        "(error|debug|after):.*(Assert\\(\\) failed|Assert failed, text\\.empty).*\r\n");
    for (size_t i = 3; i < lines_.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines_[i], reported)) << lines_[i];
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// An output that throws: the line goes on to the others, the thread's next line is clean, and the
// failure is told to the debugger once, not once a line.
TEST_F(Channels, AnOutputThatThrowsLeavesTheStreamClean) {
    TestSupport::DebuggerOutputRecorder debugger;
    ActingOutput throwing([](const std::string& text) {
        if (text.rfind("boom", 0) == 0) throw std::runtime_error("output failed");
    });
    LogManager::AddOutput(LogManager::DebugChannel, &throwing);
    RecordingOutput after("after:", &lines_);
    LogManager::AddOutput(LogManager::DebugChannel, &after);
    GetDebugStream() << "boom 1" << std::endl;
    GetDebugStream() << "boom 2" << std::endl;
    GetDebugStream() << "next" << std::endl;
    LogManager::RemoveOutput(LogManager::DebugChannel, &after);
    LogManager::RemoveOutput(LogManager::DebugChannel, &throwing);
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"debug:boom 1\r\n", "after:boom 1\r\n", "debug:boom 2\r\n",
                                        "after:boom 2\r\n", "debug:next\r\n", "after:next\r\n"}));
    EXPECT_TRUE(GetDebugStream().good());
    std::vector<std::string> texts = debugger.Texts();
    EXPECT_LE(
        std::count_if(texts.begin(), texts.end(),
                      [](const std::string& t) { return t.find("threw") != std::string::npos; }),
        1);
}

// The streams of a thread whose thread-exit destructor logs go back to the pool once the thread
// has ended, so threads that do so one after another reuse the same few.
TEST(ThreadStreams, AThreadExitDestructorThatLogsGivesItsStreamsBack) {
    static std::set<const void*> seen;
    seen.clear();
    struct LogsAtThreadExit {
        ~LogsAtThreadExit() {
            GetDebugStream() << "thread ends" << std::endl;
            seen.insert(&GetDebugStream());
        }
    };
    constexpr int kThreads = 200;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([] {
            thread_local LogsAtThreadExit logsAtExit;
            (void)logsAtExit;
            WriteDebugLine("thread runs");
            seen.insert(&GetDebugStream());
        }).join();
    }
    EXPECT_LT(seen.size(), 10u) << "streams kept by ended threads";
}

// A channel built from a name: absolute names are used as they are, relative ones beside the
// executable; a network name creates no folders anywhere on the way to its failed open.
TEST(ChannelFile, AbsoluteNamesAreUsedAsTheyAreAndRelativeOnesBesideTheExecutable) {
    TestSupport::TempDir dir;
    std::wstring exeDir = FileUtils::GetExeDirW();
    std::wstring relative = L"profile\\channel_relative.log";
    struct {
        std::wstring name;
        std::wstring file;  // where the line lands; empty: nowhere
    } cases[] = {
        {dir / L"drive\\abs.log", dir / L"drive\\abs.log"},
        {relative, exeDir + L"\\" + relative},
        {L"\\\\k2-no-such-server\\share\\logs\\net.log", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TestSupport::Narrow(c.name));
        {
            TestSupport::ScopedCurrentDirectory inDir(dir.Path());
            LogManager::Channel channel(c.name.c_str());
            channel.WriteLine("in the file\r\n");
            EXPECT_EQ(channel.fileOutput->IsOpen(), !c.file.empty());
        }
        if (!c.file.empty()) {
            std::string text = TestSupport::ReadFileBytes(c.file);
            EXPECT_TRUE(std::regex_match(text, std::regex("\\d+\\.\\d{4}: in the file\r\n")))
                << text;
            std::filesystem::remove(c.file);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / L"k2-no-such-server"));
    EXPECT_FALSE(std::filesystem::exists(exeDir + L"\\k2-no-such-server"));
    EXPECT_FALSE(std::filesystem::exists(exeDir + L"\\" + dir.Path().substr(0, 2)));
}

// The log's own rule for its file names, whatever the path functions count as absolute: two
// back-slashes, or a character from 0x41 to 0x7A before a colon.
TEST(ChannelFile, TheOptionsFollowTheLogsOwnRuleForAbsoluteNames) {
    constexpr int kAbsolute = 6, kBesideTheExecutable = 7;
    struct {
        const wchar_t* name;
        int options;
    } cases[] = {
        {L"C:\\logs\\d.log", kAbsolute},
        {L"z:d.log", kAbsolute},
        {L"\\\\server\\share\\d.log", kAbsolute},
        {L"_:d.log", kAbsolute},  // the six between 'Z' and 'a'
        {L"[:d.log", kAbsolute},
        {L"`:d.log", kAbsolute},
        {L"@:d.log", kBesideTheExecutable},  // 0x40
        {L"{:d.log", kBesideTheExecutable},  // 0x7B
        {L"//server/share/d.log", kBesideTheExecutable},
        {L"\\/server/d.log", kBesideTheExecutable},
        {L"profile\\k2_Debug.log", kBesideTheExecutable},
        {L"C", kBesideTheExecutable},
        {L"", kBesideTheExecutable},
        {nullptr, kBesideTheExecutable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogManager::internal::ChannelFileOptions(c.name), c.options)
            << TestSupport::Narrow(c.name ? c.name : L"(null)");
    }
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
    TestSupport::ProcessResult Run(const wchar_t* arguments) { return child_.Run(arguments); }
    std::string Log(const wchar_t* name) { return child_.Log(name); }

    TestSupport::DiagnosticsChild child_;
};

TEST_F(LoggingProcess, CreatesTheProfileFolderOnFirstUseAndKeepsThePreviousRunAsOld) {
    ASSERT_EQ(Run(L"lines one two").exitCode, 0u);
    std::regex firstRun("\\d+\\.\\d{4}: one\r\n\\d+\\.\\d{4}: two\r\n");
    EXPECT_TRUE(std::regex_match(Log(L"k2_Debug.log"), firstRun)) << Log(L"k2_Debug.log");
    EXPECT_TRUE(std::regex_match(Log(L"k2_Error.log"), std::regex("\\d+\\.\\d{4}: two\r\n")));
    EXPECT_FALSE(std::filesystem::exists(child_.Dir() / L"profile\\k2_Debug.log.old"));

    ASSERT_EQ(Run(L"lines three four").exitCode, 0u);
    EXPECT_TRUE(std::regex_match(Log(L"k2_Debug.log.old"), firstRun));
    EXPECT_NE(Log(L"k2_Debug.log").find(": three\r\n"), std::string::npos);
    EXPECT_EQ(Log(L"k2_Debug.log").find(": one"), std::string::npos);
}

// The channels' files stay to the end of the process: a static destructor that runs after the
// channels' own exit-time step still logs into them.
TEST_F(LoggingProcess, ALineLoggedByAStaticDestructorAfterTheChannelsExitStepReachesTheFile) {
    TestSupport::ProcessResult result = Run(L"exit-logging");
    EXPECT_EQ(result.exitCode, 0u);
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": main ends\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": logged by a static destructor\r\n"), std::string::npos) << log;
}

// The channels' exit step waits, within a bound, for a thread still inside an added output, rather
// than trying once and giving up: its owner may destroy the output from then on. The thread's line
// is in the file, and a static destructor that runs after that step finds the thread out of it.
TEST_F(LoggingProcess, TheTeardownAtExitWaitsForAThreadInsideAnOutputForAMoment) {
    TestSupport::ProcessResult result = Run(L"exit-while-delivering");
    EXPECT_EQ(result.exitCode, 0u);
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": a line that lingers\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": logged by a static destructor, the lingering output left\r\n"),
              std::string::npos)
        << "the exit step gave up while the thread was inside the output: " << log;
}

// The lines of a log file without their time stamps; a line that is not whole is kept as it is.
std::vector<std::string> LogLines(const std::string& text, std::string* torn) {
    std::vector<std::string> lines;
    std::regex stamped("\\d+\\.\\d{4}: ([^\r\n\\x00]*)");
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find("\r\n", begin);
        std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
        std::smatch match;
        if (end != std::string::npos && std::regex_match(line, match, stamped)) {
            lines.push_back(match[1]);
        } else if (torn->empty()) {
            *torn = line;
        }
        begin = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// The lines of one thread among a log's lines, in the order the log holds them.
std::vector<std::string> LinesOfThread(const std::vector<std::string>& lines, int thread) {
    std::vector<std::string> own;
    std::string mark = " thread " + std::to_string(thread) + " line ";
    for (const std::string& line : lines)
        if (line.find(mark) != std::string::npos) own.push_back(line);
    return own;
}

// Eight threads log at once from the first line on, through the real channels into the real
// files: every line arrives whole and once, and each thread's lines in the order it logged them,
// its error lines in both files alike.
TEST_F(LoggingProcess, LinesFromEightThreadsAtOnceArriveWholeOnceAndInEachThreadsOrder) {
    constexpr int kThreads = 8, kLines = 500;  // per thread and stream: 12,032 file lines in all
    ASSERT_EQ(Run((L"threads " + std::to_wstring(kLines)).c_str()).exitCode, 0u);
    std::string tornDebug, tornError;
    std::vector<std::string> debug = LogLines(Log(L"k2_Debug.log"), &tornDebug);
    std::vector<std::string> error = LogLines(Log(L"k2_Error.log"), &tornError);
    EXPECT_EQ(tornDebug, "") << "a line of the debug log is not whole";
    EXPECT_EQ(tornError, "") << "a line of the error log is not whole";

    std::regex logged("(debug|error) thread (\\d) line (\\d+) of (\\d+) (d+|e+)");
    std::regex asserted(
        ".*DiagnosticsChild\\.cpp\\(\\d+\\) : Assert\\(\\) failed|"
        "Assert failed, thread < 0, .*DiagnosticsChild\\.cpp, "
        "\\{anonymous\\}::LogFromThread, \\d+");
    std::map<std::string, int> seen;
    std::vector<std::string> errorsInDebug;
    for (const std::string& line : debug) {
        std::smatch match;
        if (std::regex_match(line, match, logged)) {
            int i = std::stoi(match[3]);
            char fill = match[1] == "debug" ? 'd' : 'e';
            size_t width = 40 + i % (fill == 'd' ? 23 : 29);
            EXPECT_EQ(match[5].str(), std::string(width, fill)) << line;
            EXPECT_EQ(match[4].str(), std::to_string(kLines)) << line;
        } else {
            EXPECT_TRUE(std::regex_match(line, asserted)) << line;
        }
        ++seen[line];
        if (line.rfind("debug ", 0) != 0) errorsInDebug.push_back(line);
    }
    for (const auto& [line, count] : seen)
        EXPECT_EQ(count, std::regex_match(line, asserted) ? kThreads : 1) << line;
    int asserts = 0;
    for (const std::string& line : error) asserts += std::regex_match(line, asserted);
    EXPECT_EQ(asserts, 2 * kThreads);
    EXPECT_EQ(debug.size(), 2u * kThreads * kLines + 2 * kThreads);
    EXPECT_EQ(error.size(), 1u * kThreads * kLines + 2 * kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE(thread);
        std::vector<std::string> own = LinesOfThread(debug, thread);
        ASSERT_EQ(own.size(), 2u * kLines);
        for (int i = 0; i < kLines; ++i) {
            std::string number = " line " + std::to_string(i) + " of ";
            EXPECT_EQ(own[2 * i].rfind("debug thread", 0), 0u) << own[2 * i];
            EXPECT_NE(own[2 * i].find(number), std::string::npos) << own[2 * i];
            EXPECT_EQ(own[2 * i + 1].rfind("error thread", 0), 0u) << own[2 * i + 1];
            EXPECT_NE(own[2 * i + 1].find(number), std::string::npos) << own[2 * i + 1];
        }
        EXPECT_EQ(LinesOfThread(errorsInDebug, thread), LinesOfThread(error, thread))
            << "a thread's error lines reached the two files in another order";
    }
}

// Each line reaches the channels' files before the next is logged: a process killed without its
// exit processing leaves every line it logged in both files, whole.
TEST_F(LoggingProcess, AKilledProcessLeavesEveryLoggedLineInTheFiles) {
    constexpr int kLines = 300;
    std::wstring eventName = L"k2-logged-" + std::to_wstring(::GetCurrentProcessId());
    TestSupport::KernelHandle logged(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(logged);
    std::wstring command = L"\"" + (child_.Dir() / L"child.exe") + L"\" log-and-wait " + eventName +
                           L" " + std::to_wstring(kLines);
    TestSupport::ChildProcess child =
        TestSupport::StartProcess(command, child_.Dir().Path().c_str());
    ASSERT_TRUE(child);
    HANDLE waits[] = {logged.Get(), child.process.Get()};
    EXPECT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0);
    ::TerminateProcess(child.process.Get(), 99);
    child.Wait();

    for (const wchar_t* name : {L"k2_Debug.log", L"k2_Error.log"}) {
        SCOPED_TRACE(TestSupport::Narrow(name));
        std::string torn;
        std::vector<std::string> lines = LogLines(Log(name), &torn);
        EXPECT_EQ(torn, "");
        ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(lines[i], "line " + std::to_string(i) + " of " + std::to_string(kLines));
    }
}

// The executable and the game module of the launcher's shape, in a folder of their own: both link
// the library and log to "profile" beside them under the launcher's names. plain_host loads the
// same module without linking the library.
class HostedModule : public testing::Test {
protected:
    HostedModule() {
        for (const wchar_t* name : {L"log_host.exe", L"plain_host.exe", L"log_module.dll"})
            std::filesystem::copy_file(TestSupport::FixturePath(name), dir_ / name);
    }
    std::wstring CommandLine(const std::wstring& arguments,
                             const wchar_t* host = L"log_host.exe") const {
        return L"\"" + (dir_ / host) + L"\" " + arguments;
    }
    TestSupport::ProcessResult Run(const std::wstring& arguments,
                                   const wchar_t* host = L"log_host.exe") const {
        return TestSupport::RunProcess(CommandLine(arguments, host), dir_.Path());
    }
    std::string Log(const std::wstring& name) const {
        return TestSupport::ReadFileBytes(dir_ / L"profile\\" + name);
    }
    std::vector<std::wstring> Dumps() const {
        std::vector<std::wstring> dumps;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(dir_ / L"profile\\crashes", error))
            if (entry.path().extension() == L".dmp")
                dumps.push_back(entry.path().filename().wstring());
        return dumps;
    }

    TestSupport::TempDir dir_;
};

TEST_F(HostedModule, TheExecutableAndAModuleWritingOneLogKeepEveryLine) {
    constexpr int kLines = 200;
    ASSERT_EQ(Run(L"pair " + std::to_wstring(kLines)).exitCode, 0u);
    std::string torn;
    std::vector<std::string> lines = LogLines(Log(L"k2_Debug.log"), &torn);
    EXPECT_EQ(torn, "");
    std::vector<std::string> expected = {"exe opens the log first"};
    for (int i = 0; i < kLines; ++i) {
        expected.push_back("exe line " + std::to_string(i) + " of " + std::to_string(kLines));
        expected.push_back("dll " + std::to_string(i) + " line 0 of 1");
    }
    EXPECT_EQ(lines, expected);
}

// Processes that hold the same log at once: the first opener moves the previous run's file
// aside, the others append, and every line of every process arrives whole, in its own order.
TEST_F(HostedModule, ProcessesWritingOneLogAtOnceKeepEveryLineAndRotateOnce) {
    constexpr int kProcesses = 4, kLines = 200;
    std::filesystem::create_directory(dir_ / L"profile");
    std::ofstream(std::filesystem::path(dir_ / L"profile\\k2_Debug.log"), std::ios::binary)
        << "earlier run\r\n";
    std::wstring id = std::to_wstring(::GetCurrentProcessId());
    std::wstring readyName = L"k2-log-ready-" + id, startName = L"k2-log-start-" + id;
    TestSupport::KernelHandle ready(::CreateSemaphoreW(nullptr, 0, kProcesses, readyName.c_str()));
    TestSupport::KernelHandle start(::CreateEventW(nullptr, TRUE, FALSE, startName.c_str()));
    ASSERT_TRUE(ready && start);
    std::vector<TestSupport::ChildProcess> processes;
    for (int p = 0; p < kProcesses; ++p) {
        processes.push_back(
            TestSupport::StartProcess(CommandLine(L"together " + readyName + L" " + startName +
                                                  L" " + std::to_wstring(kLines)),
                                      dir_.Path().c_str()));
        ASSERT_TRUE(processes.back());
    }
    for (int p = 0; p < kProcesses; ++p)  // every process holds the log
        ASSERT_EQ(::WaitForSingleObject(ready.Get(), 120000), WAIT_OBJECT_0);
    ::SetEvent(start.Get());
    for (const auto& process : processes) EXPECT_EQ(process.Wait(), 0u);

    std::string torn;
    std::vector<std::string> lines = LogLines(Log(L"k2_Debug.log"), &torn);
    EXPECT_EQ(torn, "");
    EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * (kLines + 1)));
    std::map<std::string, int> nextOf;  // each process's next line number
    std::regex opened("process (\\d+) opens the log"), logged("process (\\d+) line (\\d+) of \\d+");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, opened)) {
            EXPECT_EQ(nextOf.count(match[1]), 0u) << line;
            nextOf[match[1]] = 0;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, match, logged)) << line;
        ASSERT_EQ(nextOf.count(match[1]), 1u) << line;
        EXPECT_EQ(std::stoi(match[2]), nextOf[match[1]]++) << line;
    }
    EXPECT_EQ(nextOf.size(), static_cast<size_t>(kProcesses));
    for (const auto& [process, count] : nextOf) EXPECT_EQ(count, kLines) << process;
    EXPECT_EQ(TestSupport::ReadFileBytes(dir_ / L"profile\\k2_Debug.log.old"), "earlier run\r\n");
}

// A module that logged unloads when it is freed, load after load, and leaves the process every
// thread slot it took: its threads runtime's and, under a host without the library, its own
// copy's. Under such a host, more loads than the process has slots (1,088), each of which cost one.
TEST_F(HostedModule, AModuleThatLoggedUnloadsAndGivesBackItsThreadSlots) {
    struct {
        const wchar_t* host;
        int cycles;
    } cases[] = {
        {L"log_host.exe", 400},
        {L"plain_host.exe", 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TestSupport::Narrow(c.host));
        TestSupport::ProcessResult result = Run(L"unload " + std::to_wstring(c.cycles), c.host);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.output, "unloaded " + std::to_string(c.cycles) + ", thread slots lost 0");
    }
}

// One log for the process: an output that the module adds receives the executable's lines and
// the module's, each once and in the order logged; once the module is freed with its output still
// added, the executable logs on.
TEST_F(HostedModule, AnOutputAModuleAddsReceivesEveryModulesLinesOnceInOrder) {
    TestSupport::ProcessResult result = Run(L"shared");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "exe line\r\ndll line 0 of 1\r\nexe error line\r\n");
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": exe logs on after the module is gone\r\n"), std::string::npos) << log;
}

// A module's output that throws is passed over in the module's own code, where the throw can be
// caught: the line goes on to the files and the process goes on.
TEST_F(HostedModule, AnOutputThatThrowsInAModuleIsPassedOverAndTheProcessGoesOn) {
    TestSupport::ProcessResult result = Run(L"throwing");
    EXPECT_EQ(result.exitCode, 0u);
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": exe line past the throwing output\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": dll line 0 of 1\r\n"), std::string::npos) << log;
}

TEST_F(HostedModule, TheProcessWideObjectsAreTheExecutables) {
    TestSupport::ProcessResult result = Run(L"objects");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output,
              "empty string: the same, format buffer: the same, indentation: the same, start "
              "tick: the same");
}

// A module built by another build (another table version or size, another C++ runtime or string
// layout) must not use the executable's state: it serves itself.
TEST_F(HostedModule, AModuleWhoseTablesDifferServesItself) {
    using StdLib::internal::TableField;
    for (TableField field : {TableField::kSize, TableField::kVersion, TableField::kRuntime,
                             TableField::kStringSize, TableField::kWideStringSize}) {
        TestSupport::ProcessResult result =
            Run(L"objects " + std::to_wstring(static_cast<int>(field)));
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.output.rfind("empty string: two, format buffer: two, indentation: two", 0),
                  0u)
            << static_cast<int>(field) << ": " << result.output;
    }
}

// One indentation and one previous memory state for the process: the module's line follows the
// executable's indentation, and the same figures as the executable's line change nothing.
TEST_F(HostedModule, AModulesMemoryLineFollowsTheExecutablesIndentationAndState) {
    TestSupport::ProcessResult result = Run(L"state");
    EXPECT_EQ(result.exitCode, 0u);
    std::string torn;
    std::vector<std::string> lines = LogLines(Log(L"k2_Debug.log"), &torn);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[Memory] [exe,1,Log]     Memory, used/total: 600 bytes/1000 bytes, "
                         "60.00% used, +600 bytes",
                         "[Memory] [module,1,Log]     Memory, used/total: 600 bytes/1000 bytes, "
                         "60.00% used, +0 bytes"}));
}

// One clock for the process: what the executable measured is what a module's GetTime() reads by.
TEST_F(HostedModule, AModuleReadsTheClockTheExecutableMeasured) {
    TestSupport::ProcessResult result = Run(L"clock");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "module reads 2.500");
}

// Under a host without the library, modules loaded one after another write one run's log: the
// first keeps the previous run as ".old", the next appends, and its stamps go on from the
// process's start.
TEST_F(HostedModule, ModulesUnderAHostWithoutTheLibraryKeepOneRunInOneLog) {
    std::filesystem::copy_file(dir_ / L"log_module.dll", dir_ / L"log_module2.dll");
    std::filesystem::create_directory(dir_ / L"profile");
    std::ofstream(std::filesystem::path(dir_ / L"profile\\k2_Debug.log"), std::ios::binary)
        << "earlier run\r\n";
    TestSupport::ProcessResult result = Run(L"sequence", L"plain_host.exe");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(TestSupport::ReadFileBytes(dir_ / L"profile\\k2_Debug.log.old"), "earlier run\r\n");
    std::string log = Log(L"k2_Debug.log");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        log, match,
        std::regex(
            "(\\d+\\.\\d{4}): first line 0 of 1\r\n(\\d+\\.\\d{4}): second line 0 of 1\r\n")))
        << log;
    EXPECT_GE(std::stod(match[2]), std::stod(match[1]) + 0.25) << "the stamps count from one start";
}

TEST_F(HostedModule, AModulesCrashContextReachesTheExecutablesReport) {
    TestSupport::ProcessResult result = Run(L"crash-context");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_NE(result.output, "") << "no dump written";
    std::string log = Log(L"k2_Error.log");
    EXPECT_NE(log.find(": Crash context: map Rivers, turn 12\r\n"), std::string::npos) << log;
}

TEST_F(HostedModule, FatalErrorInAModuleWritesTheProcesssReport) {
    TestSupport::ProcessResult result = Run(L"fatal");
    EXPECT_EQ(result.exitCode, 1u);
    std::vector<std::wstring> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].rfind(L"LogHost-", 0), 0u) << dumps[0].size();
    std::string log = Log(L"k2_Error.log");
    EXPECT_NE(log.find("Crash report: fatal error"), std::string::npos) << log;
    EXPECT_NE(log.find("the module gives up: 42"), std::string::npos) << log;
}

// The module's installation reaches the executable's handler, whose filter lives in the
// executable: freeing the module leaves no filter in its code, and a normal quit writes no dump.
TEST_F(HostedModule, AModuleThatInstalledTheCrashHandlerLeavesNoFilterBehindWhenFreed) {
    TestSupport::ProcessResult result = Run(L"handler-unload");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "filter outside the freed module");
    EXPECT_TRUE(Dumps().empty());
}

// A tool without the library loads and frees a module that installs the crash handler with the
// watcher beside the tool, as the setup places it, freed at once or once the watcher runs: each
// free takes the module's filter, threads and watcher away with it, and the tool then ends by
// itself with its own exit code, normally or by a crash of its own.
TEST_F(HostedModule, AModuleFreedUnderAHostWithoutTheLibraryTakesItsCrashHandlerAlong) {
    constexpr int kCycles = 20;
    constexpr DWORD kRunWait = 120000;
    std::filesystem::copy_file(
        FileUtils::ExtractFileDir(TestSupport::LauncherPath()) + L"\\Kelvarn2Watcher.exe",
        dir_ / L"Kelvarn2Watcher.exe");
    struct {
        const wchar_t* end;
        DWORD exitCode;
    } cases[] = {
        {L"exit", 0},
        {L"crash", EXCEPTION_ACCESS_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TestSupport::Narrow(c.end));
        std::wstring output = (dir_ / L"output.txt");
        TestSupport::KernelHandle file(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                     nullptr, CREATE_ALWAYS, 0, nullptr));
        ::SetHandleInformation(file.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup = {};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file.Get();
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        TestSupport::ChildProcess host = TestSupport::StartProcess(
            CommandLine(L"handler " + std::to_wstring(kCycles) + L" " + c.end, L"plain_host.exe"),
            dir_.Path().c_str(), startup);
        ASSERT_TRUE(host);
        file.Reset();
        bool ended = ::WaitForSingleObject(host.process.Get(), kRunWait) == WAIT_OBJECT_0;
        if (!ended) ::TerminateProcess(host.process.Get(), 99);
        EXPECT_TRUE(ended) << "the host hangs";
        EXPECT_EQ(host.Wait(), c.exitCode);
        EXPECT_EQ(TestSupport::ReadFileBytes(output),
                  "cycles " + std::to_string(kCycles) +
                      ", threads left 0, watchers left 0, filter restored");
        EXPECT_TRUE(Dumps().empty());
    }
}

TEST_F(HostedModule, AModuleUnderAHostWithoutTheLibraryLogsToItsFiles) {
    TestSupport::ProcessResult result = Run(L"log 3", L"plain_host.exe");
    EXPECT_EQ(result.exitCode, 0u);
    std::string torn;
    std::vector<std::string> lines = LogLines(Log(L"k2_Debug.log"), &torn);
    EXPECT_EQ(torn, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"alone line 0 of 3", "alone line 1 of 3",
                                               "alone line 2 of 3"}));
}

// A module whose output is one of its global objects is freed, again and again while threads of
// the executable log flat out (some of their lines keep a thread inside the output for a moment),
// and under a host without the library: its outputs are off the channels, and no thread is inside
// them, before any of its static objects is destroyed, one of which logs from its destructor.
TEST_F(HostedModule, AModulesOutputsAreOffTheChannelsBeforeItsStaticObjectsAreDestroyed) {
    struct {
        const wchar_t* host;
        const wchar_t* arguments;
        int cycles;
    } cases[] = {
        {L"log_host.exe", L"unload-guarded 300 4", 300},
        {L"plain_host.exe", L"unload-guarded 300", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TestSupport::Narrow(c.host));
        TestSupport::ProcessResult result = Run(c.arguments, c.host);
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_EQ(result.output, "cycles " + std::to_string(c.cycles) + ", destroyed writes 0");
    }
}

// An output of the executable asks for a module's name, which waits for the loader lock, while
// another thread frees the module, which holds it: the module's teardown takes its outputs off
// without waiting for the thread inside the other output, so neither waits for the other.
TEST_F(HostedModule, FreeingAModuleWhileAnOutputWaitsForTheLoaderLockDoesNotDeadlock) {
    TestSupport::ProcessResult result = Run(L"free-while-writing");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(result.output, "freed");
}

// An output frees a module from inside its Write: the module's output leaves the list, before
// or after the freeing one, and every output still on the list receives that line and the next.
TEST_F(HostedModule, AnOutputThatFreesAModuleLeavesEveryOtherOutputItsLine) {
    for (const wchar_t* order : {L"module-first", L"freeing-first"}) {
        SCOPED_TRACE(TestSupport::Narrow(order));
        TestSupport::ProcessResult result = Run(std::wstring(L"free-from-output ") + order);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.output, "free the module\r\nafter\r\n");
    }
}

// A crash's line goes to the files past the log's lock: a thread inside an output for a moment,
// holding it, costs the line nothing.
TEST_F(HostedModule, ACrashLineReachesTheFileWhileAThreadIsInsideAnOutput) {
    TestSupport::ProcessResult result = Run(L"crash-line-waits");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_NE(result.output, "") << "no dump written";
    std::string log = Log(L"k2_Error.log");
    EXPECT_NE(log.find(": Crash report: checkpoint"), std::string::npos) << log;
}

// A null line is an empty one, from the executable, from a module and through the channel
// record: nothing ends the process, and the lines after it arrive.
TEST_F(HostedModule, ANullLineFromAModuleIsAnEmptyOne) {
    TestSupport::ProcessResult result = Run(L"null-lines");
    EXPECT_EQ(result.exitCode, 0u);
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": exe after null\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": dll after null\r\n"), std::string::npos) << log;
}

// A text of 100 million characters is measured once and printed once, under the process's
// formatting lock: done in seconds, not minutes, and the executable's short texts go on after it.
TEST_F(HostedModule, AHugeTextFormattedInAModuleIsPrintedOnceAndTheProcessFormatsOn) {
    TestSupport::ProcessResult result = Run(L"format 100000000");
    EXPECT_EQ(result.exitCode, 0u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.output, match,
                                 std::regex("formatted 100000000, some short texts, in (\\d+) ms")))
        << result.output;
    EXPECT_LT(std::stoi(match[1]), 60000) << "far below the minutes that step after step take";
}

// A game that ends with exit(0) inside App_Run: the module's static destructor and its detach run
// after the executable's exit-time destructors, and their lines are in the file all the same.
TEST_F(HostedModule, LinesLoggedAsAModuleEndsTheProcessWithExitReachTheFile) {
    TestSupport::ProcessResult result = Run(L"exit-in-module");
    EXPECT_EQ(result.exitCode, 0u);
    std::string torn;
    std::vector<std::string> lines = LogLines(Log(L"k2_Debug.log"), &torn);
    EXPECT_EQ(lines, (std::vector<std::string>{"exe runs the module", "module calls exit",
                                               "module detaches", "module static destructor"}));
}

// Threads that log one after another reuse the few streams of the ended ones, also on 32-bit
// Windows XP, which has no fibre-local slot for a thread-exit hook.
TEST_F(HostedModule, EndedThreadsGiveTheirStreamsBackWithAndWithoutFibreLocalSlots) {
    for (const wchar_t* missing : {L"-", L"FlsAlloc"}) {
        TestSupport::ProcessResult result =
            Run(std::wstring(L"threads ") + missing + L" 200", L"plain_host.exe");
        EXPECT_EQ(result.exitCode, 0u);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(result.output, match, std::regex("streams (\\d+)")))
            << result.output;
        EXPECT_LT(std::stoi(match[1]), 10) << TestSupport::Narrow(missing);
    }
}

// ExitProcess ends a module thread while it holds the log's lock inside an output; the module's
// exit-time code then logs. It must not wait for the lock (a deadlock on Windows): it gives up the
// added outputs, and the line still reaches the file, which takes it without the lock.
TEST_F(HostedModule, ExitTimeCodeNeverEntersTheLockAThreadEndedByTheExitHolds) {
    TestSupport::ProcessResult result = Run(L"exit-held");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "held");
    std::string log = Log(L"k2_Debug.log");
    EXPECT_NE(log.find(": held line\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": logged at exit\r\n"), std::string::npos) << log;
}

}  // namespace
