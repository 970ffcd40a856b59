// The one place that reads the tick count, so that tests can place a line at any time.
#pragma once

namespace LogManager {

unsigned long ReadTickCount();  // GetTickCount(), unless a test replaced it

class ScopedTickSource {
public:
    explicit ScopedTickSource(unsigned long (*source)());
    ~ScopedTickSource();
    ScopedTickSource(const ScopedTickSource&) = delete;
    ScopedTickSource& operator=(const ScopedTickSource&) = delete;

private:
    unsigned long (*previous_)();
};

}  // namespace LogManager
