// The newer functions the library looks up, and the fallbacks it takes where Windows lacks them.
#include "Std/internal/SystemFunctions.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Std/Platform.h"

namespace {

using StdLib::internal::ScopedMissingSystemFunction;
using StdLib::internal::SystemFunction;
using StdLib::internal::TickCount64;

using TickCountFunction = ULONGLONG(WINAPI*)();

TEST(SystemFunctions, AFunctionReportedMissingIsNullUntilTheReportEnds) {
    EXPECT_NE(SystemFunction<TickCountFunction>(L"kernel32.dll", "GetTickCount64"), nullptr);
    {
        ScopedMissingSystemFunction missing("GetTickCount64");
        EXPECT_EQ(SystemFunction<TickCountFunction>(L"kernel32.dll", "GetTickCount64"), nullptr);
        EXPECT_NE(SystemFunction<TickCountFunction>(L"kernel32.dll", "GetTickCount"), nullptr);
    }
    EXPECT_NE(SystemFunction<TickCountFunction>(L"kernel32.dll", "GetTickCount64"), nullptr);
    EXPECT_EQ(SystemFunction<TickCountFunction>(L"kernel32.dll", "NoSuchFunction"), nullptr);
    EXPECT_EQ(SystemFunction<TickCountFunction>(L"nosuch.dll", "GetTickCount64"), nullptr);
}

// Without GetTickCount64 the count is GetTickCount's, widened: it agrees with the system's in its
// low 32 bits and never runs backwards.
TEST(SystemFunctions, TheTickCountWithoutGetTickCount64FollowsTheSystemsAndRunsOn) {
    for (bool withSystem : {true, false}) {
        SCOPED_TRACE(withSystem ? "GetTickCount64" : "widened GetTickCount");
        std::unique_ptr<ScopedMissingSystemFunction> missing;
        if (!withSystem) missing = std::make_unique<ScopedMissingSystemFunction>("GetTickCount64");
        unsigned long long previous = TickCount64();
        for (int i = 0; i < 50; ++i) {
            ::Sleep(1);
            unsigned long long now = TickCount64();
            EXPECT_GE(now, previous);
            EXPECT_LE((::GetTickCount64() - now) & 0xFFFFFFFFull, 100u);
            previous = now;
        }
    }
}

// The statically linked thread library times its waits with GetTickCount64, through the slot
// the library puts in place of the import: a timed wait still ends on time.
TEST(SystemFunctions, TheThreadLibrarysTimedWaitsRunWithoutGetTickCount64) {
    ScopedMissingSystemFunction missing("GetTickCount64");
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(never.wait_for(lock, std::chrono::milliseconds(200)), std::cv_status::timeout);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
