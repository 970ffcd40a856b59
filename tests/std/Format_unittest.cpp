// printf-style formatting into the shared growable buffers.
#include "Std/Format.h"

#include <thread>

#include <gtest/gtest.h>

#include "PortableTestSupport.h"
#include "stdlibrary/std/GrowCharBuffer.h"

namespace {

using StrUtils::Format;
using TestSupport::Vformat;

template <typename Buffer, typename Char>
int Print(Buffer& buffer, const Char* format, ...) {
    va_list args;
    va_start(args, format);
    int printedChars = buffer.VPrintf(format, args);
    va_end(args);
    return printedChars;
}

TEST(GrowCharBuffer, EnsureSizeGrowsInWholeStepsAndTerminatesAtTheSize) {
    StdLib::GrowCharBuffer<char, std::string> buffer(512);
    buffer.EnsureSize(1);
    EXPECT_EQ(buffer.Size(), 512u);
    buffer.EnsureSize(2048);
    EXPECT_EQ(buffer.Size(), 2048u);
    buffer.EnsureSize(10);
    EXPECT_EQ(buffer.Size(), 2048u) << "never shrinks";
}

// A step of 0 is taken as 1: the buffer still grows until the text fits, one character a time.
TEST(GrowCharBuffer, AGrowthStepOfZeroGrowsOneCharacterAtATime) {
    StdLib::GrowCharBuffer<char, std::string> narrow(0);
    narrow.EnsureSize(3);
    EXPECT_EQ(narrow.Size(), 3u);
    EXPECT_EQ(Print(narrow, "%s", "hello"), 5);
    EXPECT_STREQ(narrow.Text(), "hello");
    EXPECT_EQ(narrow.Size(), 7u) << "the smallest size that leaves a character to spare";
    StdLib::GrowCharBuffer<wchar_t, std::wstring> wide(0);
    EXPECT_EQ(Print(wide, L"%ls", L"hello"), 5);
    EXPECT_STREQ(wide.Text(), L"hello");
    EXPECT_EQ(wide.Size(), 7u);
}

// The rule on a buffer made as the shared one is (2048 characters, steps of 512), and on the shared
// one from the size that the process's earlier prints left it at: it never shrinks, and one test
// prints 70,000 characters into it.
TEST(Format, TheSharedBufferGrowsOneStepPerPrintThatLeavesNoSpareCharacter) {
    StdLib::GrowCharBuffer<char, std::string> fresh(512);
    fresh.EnsureSize(2048);
    const size_t shared = StrUtils::FormatBuffer().Size();
    EXPECT_GE(shared, 2048u);
    EXPECT_EQ(shared % 512, 0u);
    struct {
        size_t length;
        size_t sizeAfter;
    } cases[] = {
        {2046, 2048},  // fits with a character to spare
        {2047, 2560},  // fills all but the NUL: grows once
        {3000, 3072},
        {10, 3072},  // never shrinks
    };
    for (const auto& c : cases) {
        std::string text(c.length, 't');
        EXPECT_EQ(Print(fresh, "%s", text.c_str()), static_cast<int>(c.length));
        EXPECT_EQ(fresh.Size(), c.sizeAfter) << c.length;
        // The same steps from the shared buffer's size, below the length that asserts.
        if (shared + 1024 >= 0xFFFF) continue;
        text.assign(c.length < 2046 ? c.length : shared + c.length - 2048, 't');
        EXPECT_EQ(Format("%s", text.c_str()), text);
        EXPECT_EQ(StrUtils::FormatBuffer().Size(), shared + c.sizeAfter - 2048) << text.size();
    }
}

// A long text is measured once and printed once: the buffer grows in one allocation to the
// smallest whole number of steps that leaves a character to spare, whatever the length.
TEST(GrowCharBuffer, ALongTextGrowsTheBufferInOneAllocation) {
    for (size_t length : {3000u, 30000u, 65000u}) {
        SCOPED_TRACE(length);
        StdLib::GrowCharBuffer<char, std::string> buffer(512);
        buffer.EnsureSize(2048);
        long long before = TestSupport::AllocationCount();
        EXPECT_EQ(Print(buffer, "%*d", static_cast<int>(length), 7), static_cast<int>(length));
        EXPECT_EQ(TestSupport::AllocationCount() - before, 1);
        EXPECT_EQ(buffer.Size(), (length + 2 + 511) / 512 * 512);
        EXPECT_EQ(std::string(buffer.Text()), std::string(length - 1, ' ') + "7");
    }
}

TEST(Format, ATextOf65535CharactersOrMoreAssertsOnceAndStillComesBackWhole) {
    TestSupport::BoxRecorder boxes;
    std::string text(70000, 'h');
    EXPECT_EQ(Format("%s", text.c_str()), text);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(TestSupport::Narrow(boxes.Boxes()[0].text),
              "Assert failed, printedChars < 0xFFFF, "
              "e:\\projects\\common\\stdlibrary\\std\\GrowCharBuffer, "
              "StdLib::GrowCharBuffer<char,class string>::VPrintf, 146");
    std::wstring wide(70000, L'w');
    EXPECT_EQ(Format(L"%ls", wide.c_str()), wide);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(TestSupport::Narrow(boxes.Boxes()[1].text)
                  .find("GrowCharBuffer<wchar_t,class std::basic_string<wchar_t"),
              std::string::npos);
}

// The boundary itself: 65,534 characters pass, 65,535 assert, in both widths. Buffers of the
// test's own, so that the shared ones keep their size.
TEST(GrowCharBuffer, TheAssertionStartsAtExactly65535Characters) {
    struct {
        size_t length;
        size_t boxes;
    } cases[] = {{65534, 0}, {65535, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TestSupport::BoxRecorder boxes;
        StdLib::GrowCharBuffer<char, std::string> narrow(512);
        std::string text(c.length, 'n');
        EXPECT_EQ(Print(narrow, "%s", text.c_str()), static_cast<int>(c.length));
        EXPECT_EQ(narrow.Text(), text);
        EXPECT_EQ(boxes.Boxes().size(), c.boxes) << "narrow";
        StdLib::GrowCharBuffer<wchar_t, std::wstring> wide(512);
        std::wstring wideText(c.length, L'w');
        EXPECT_EQ(Print(wide, L"%ls", wideText.c_str()), static_cast<int>(c.length));
        EXPECT_EQ(wide.Text(), wideText);
        EXPECT_EQ(boxes.Boxes().size(), 2 * c.boxes) << "wide";
    }
}

TEST(Format, FormatKeepsAnEmbeddedNulWhereFormatVStops) {
    EXPECT_EQ(Format("%c", 0), std::string(1, '\0'));
    EXPECT_EQ(Vformat("%c", 0), "");
    EXPECT_EQ(Format("a%cb", 0), std::string("a\0b", 3));
    EXPECT_EQ(Vformat("a%cb", 0), "a");
}

TEST(Format, EveryFormWritesTheSameText) {
    EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(Format(std::string("%d-%s"), 7, "x"), "7-x");
    EXPECT_EQ(Format(L"%d-%ls", 7, L"x"), L"7-x");
    EXPECT_EQ(Vformat("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(Format(static_cast<const char*>(nullptr)), "");
// An empty format is a warning, as it should be, and what this case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(Format(""), "");
#pragma GCC diagnostic pop
    EXPECT_EQ(Format(static_cast<const wchar_t*>(nullptr)), L"");
}

TEST(Format, AFormatTheRuntimeCannotPrintEndsWithEmptyText) {
    // A wide text with a unit that has no narrow form: the narrow print fails for a reason other
    // than the size, and growing could never make it fit.
    const wchar_t unprintable[] = {0xD800, 0};
    std::string text = Format("%ls", unprintable);
    EXPECT_LT(text.size(), 8u);
    EXPECT_EQ(Format("%d", 5), "5") << "the buffer still works";
}

// A game's own buffer starts with no characters at all: a first print that fails must still leave
// it holding an empty, terminated text.
TEST(GrowCharBuffer, AFreshBufferWhoseFirstPrintFailsHoldsEmptyText) {
    StdLib::GrowCharBuffer<char, std::string> buffer(16);
    ASSERT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(Print(buffer, "%ls", L"\x0416\x0416"), -1);
    ASSERT_GE(buffer.Size(), 1u);
    EXPECT_STREQ(buffer.Text(), "");
    EXPECT_EQ(Print(buffer, "%d", 5), 1) << "the buffer still works";
    EXPECT_STREQ(buffer.Text(), "5");
}

TEST(Format, NarrowFormattingGivesEveryThreadItsOwnText) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &count = wrong[static_cast<size_t>(t)]] {
            for (int i = 0; i < 2000; ++i) {
                std::string expected = "thread " + std::to_string(t) + " call " + std::to_string(i);
                if (Format("thread %d call %d", t, i) != expected) ++count;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(Format, AfterWarmUpOnlyTheResultStringIsAllocated) {
    Format("%s %d", "warm up the shared buffer", 1);
    long long before = TestSupport::AllocationCount();
    std::string text = Format("unit %d moved to sector %d at %s", 1234, 56, "dawn");
    EXPECT_EQ(TestSupport::AllocationCount() - before, 1);
    EXPECT_EQ(text, "unit 1234 moved to sector 56 at dawn");
}

}  // namespace
