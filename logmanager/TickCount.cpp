#include "logmanager/TickCount.h"

#include "Std/Platform.h"

namespace LogManager {
namespace {

unsigned long SystemTicks() { return ::GetTickCount(); }
unsigned long (*tickSource)() = &SystemTicks;

}  // namespace

unsigned long ReadTickCount() { return tickSource(); }

ScopedTickSource::ScopedTickSource(unsigned long (*source)()) : previous_(tickSource) {
    tickSource = source;
}
ScopedTickSource::~ScopedTickSource() { tickSource = previous_; }

}  // namespace LogManager
