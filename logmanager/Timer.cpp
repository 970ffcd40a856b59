#include "logmanager/Clock.h"
#include "logmanager/internal/SharedDiagnostics.h"

namespace {

double ticksPerMillisecond = 0.0;

}  // namespace

void LogManager::internal::OwnInitTimer() {
    ticksPerMillisecond = static_cast<double>(LogManager::ReadCounterFrequency()) * 0.001;
}

double LogManager::internal::OwnTime() {
    if (ticksPerMillisecond == 0.0) OwnInitTimer();
    // A platform that reports no frequency has no clock to read: time stands at zero.
    if (ticksPerMillisecond == 0.0) return 0.0;
    return static_cast<double>(LogManager::ReadCounter()) / ticksPerMillisecond * 0.001;
}
