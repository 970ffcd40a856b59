#include "logmanager/Timer.h"

#include <memory>

#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "logmanager/Clock.h"

namespace {

TEST(Timer, ReadsSecondsFromThePerformanceCounter) {
    double first = GetTime();  // measures the frequency itself
    ::Sleep(100);
    double elapsed = GetTime() - first;
    EXPECT_GT(elapsed, 0.09);
    EXPECT_LT(elapsed, 1.0);  // a busy machine may oversleep, not tenfold
}

long long frequency = 0;
long long counter = 0;
long long Frequency() { return frequency; }
long long Counter() { return counter; }

// A clock of the test's own; the real frequency is measured again afterwards.
class FakeCounter : public testing::Test {
protected:
    void TearDown() override {
        source_.reset();
        InitTimer();
    }
    void Install() {
        LogManager::ClockSource clock = LogManager::SystemClock();
        clock.counterFrequency = &Frequency;
        clock.counter = &Counter;
        source_ = std::make_unique<LogManager::ScopedClockSource>(clock);
        InitTimer();
    }
    std::unique_ptr<LogManager::ScopedClockSource> source_;
};

TEST_F(FakeCounter, DividesTheReadingByTheMeasuredFrequency) {
    frequency = 1000000;
    counter = 2500000;
    Install();
    EXPECT_DOUBLE_EQ(GetTime(), 2.5);
    frequency = 10;  // kept until InitTimer measures again
    EXPECT_DOUBLE_EQ(GetTime(), 2.5);
    InitTimer();
    EXPECT_DOUBLE_EQ(GetTime(), 250000.0);
}

TEST_F(FakeCounter, AFrequencyOfZeroGivesZeroNotADivisionByZero) {
    frequency = 0;
    counter = 12345;
    Install();
    EXPECT_EQ(GetTime(), 0.0);
    InitTimer();
    EXPECT_EQ(GetTime(), 0.0);
}

}  // namespace
