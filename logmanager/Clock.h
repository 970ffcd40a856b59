// The one place that reads the platform's clocks, so that tests can place a reading anywhere.
#pragma once

#include "Std/WindowsVersion.h"

namespace LogManager {

struct ClockSource {
    unsigned long (*tickCount)();     // GetTickCount
    long long (*counterFrequency)();  // QueryPerformanceFrequency
    long long (*counter)();           // QueryPerformanceCounter
};

ClockSource SystemClock();
unsigned long ReadTickCount();
long long ReadCounterFrequency();
long long ReadCounter();

// Replaces the clocks for its lifetime and puts the previous ones back.
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource source);
    ~ScopedClockSource();
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    ClockSource previous_;
};

}  // namespace LogManager
