#include "logmanager/Timer.h"

#include "logmanager/Clock.h"

namespace {

double ticksPerMillisecond = 0.0;

}  // namespace

void InitTimer() {
    ticksPerMillisecond = static_cast<double>(LogManager::ReadCounterFrequency()) * 0.001;
}

double GetTime() {
    if (ticksPerMillisecond == 0.0) InitTimer();
    // A platform that reports no frequency has no clock to read: time stands at zero.
    if (ticksPerMillisecond == 0.0) return 0.0;
    return static_cast<double>(LogManager::ReadCounter()) / ticksPerMillisecond * 0.001;
}
