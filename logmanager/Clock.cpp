#include "logmanager/Clock.h"

#include "Std/Platform.h"

namespace LogManager {
namespace {

unsigned long SystemTicks() { return ::GetTickCount(); }
long long SystemFrequency() {
    LARGE_INTEGER value;
    ::QueryPerformanceFrequency(&value);
    return value.QuadPart;
}
long long SystemCounter() {
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return value.QuadPart;
}

constexpr ClockSource kSystemClock = {&SystemTicks, &SystemFrequency, &SystemCounter};
ClockSource clock = kSystemClock;

}  // namespace

ClockSource SystemClock() { return kSystemClock; }
unsigned long ReadTickCount() { return clock.tickCount(); }
long long ReadCounterFrequency() { return clock.counterFrequency(); }
long long ReadCounter() { return clock.counter(); }

ScopedClockSource::ScopedClockSource(ClockSource source) : previous_(clock) { clock = source; }
ScopedClockSource::~ScopedClockSource() { clock = previous_; }

}  // namespace LogManager
