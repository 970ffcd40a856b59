/*
 * Turns memory pages inaccessible through a guard object and checks that their former protection
 * comes back. The fixture commits two pages for a test, and the outcome is read with VirtualQuery,
 * which asks about a page without touching it, so even a PAGE_NOACCESS page can be examined. An
 * actual read of a guarded region would end the test run, so it is left to a child process whose
 * output and exit code are compared.
 */
#include "logmanager/MemoryGuard.h"

#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "TestSupport.h"

namespace {

DWORD Protection(void* address) {
    // Zeroed first, so a failed query yields 0, which equals none of the PAGE_ constants compared
    // here.
    MEMORY_BASIC_INFORMATION info = {};
    ::VirtualQuery(address, &info, sizeof(info));
    return info.Protect;
}

class Guard : public testing::Test {
protected:
    void SetUp() override {
        for (char*& page : pages_) {
            page = static_cast<char*>(
                ::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            page[0] = 'k';
        }
    }
    void TearDown() override {
        // MEM_RELEASE demands a size of 0 and frees the whole reservation.
        for (char* page : pages_) ::VirtualFree(page, 0, MEM_RELEASE);
    }
    char* pages_[2] = {};
};

TEST_F(Guard, MakesTheRegionInaccessibleAndPutsItsProtectionBack) {
    {
        // Protection works by whole pages, so 100 bytes close all 4096.
        MemoryGuard guard(pages_[0], 100);
        EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_NOACCESS)) << "the whole page";
        EXPECT_TRUE(guard.Protect()) << "already active";
        EXPECT_TRUE(guard.Unprotect());
        EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_READWRITE))
            << "a second Protect must not have saved PAGE_NOACCESS as the former protection";
        // This write would fault if the page were still closed.
        pages_[0][1] = 'x';
        EXPECT_EQ(pages_[0][0], 'k');
        EXPECT_TRUE(guard.Unprotect()) << "inactive";
        // Without arguments, Protect takes up the region given to the constructor again.
        EXPECT_TRUE(guard.Protect());
        EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_NOACCESS));
    }
    EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_READWRITE))
        << "restored by the destructor";
}

// Whatever protection a page had comes back: read-only stays read-only, code keeps its right to
// run, through Unprotect and through the destructor alike.
TEST_F(Guard, GivesEveryKindOfPageItsOwnProtectionBack) {
    const DWORD protections[] = {PAGE_READONLY, PAGE_READWRITE, PAGE_EXECUTE, PAGE_EXECUTE_READ,
                                 PAGE_EXECUTE_READWRITE};
    for (DWORD protection : protections) {
        SCOPED_TRACE(protection);
        DWORD previous = 0;
        ASSERT_TRUE(::VirtualProtect(pages_[0], 4096, protection, &previous));
        ASSERT_EQ(Protection(pages_[0]), protection);
        {
            MemoryGuard guard(pages_[0], 4096);
            EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_NOACCESS));
            EXPECT_TRUE(guard.Unprotect());
            EXPECT_EQ(Protection(pages_[0]), protection) << "Unprotect";
            // Closed once more, so that the destructor has a protection to restore.
            EXPECT_TRUE(guard.Protect());
        }
        EXPECT_EQ(Protection(pages_[0]), protection) << "the destructor";
    }
    DWORD previous = 0;
    ASSERT_TRUE(::VirtualProtect(pages_[0], 4096, PAGE_READWRITE, &previous));
}

TEST_F(Guard, AnActiveGuardKeepsItsRegionAndRefusesAnother) {
    MemoryGuard guard;
    EXPECT_TRUE(guard.Protect(pages_[0], 4096));
    EXPECT_TRUE(guard.Protect(pages_[0], 4096)) << "the region it holds";
    EXPECT_FALSE(guard.Protect(pages_[1], 4096));
    EXPECT_EQ(Protection(pages_[1]), static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_TRUE(guard.Unprotect());
    EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_READWRITE));
    // The guard is destroyed at the end of the test body, before TearDown releases the page it
    // holds.
    EXPECT_TRUE(guard.Protect(pages_[1], 4096)) << "an inactive guard takes a new region";
    EXPECT_EQ(Protection(pages_[1]), static_cast<DWORD>(PAGE_NOACCESS));
}

TEST_F(Guard, AnEmptyGuardStaysInactive) {
    MemoryGuard none;
    EXPECT_FALSE(none.Protect());
    EXPECT_TRUE(none.Unprotect());
    MemoryGuard nullRegion(nullptr, 4096);
    EXPECT_FALSE(nullRegion.Protect());
    // The address is valid here and only the size is zero, so the page itself can show that
    // nothing was changed.
    MemoryGuard emptyRegion(pages_[0], 0);
    EXPECT_FALSE(emptyRegion.Protect());
    EXPECT_EQ(Protection(pages_[0]), static_cast<DWORD>(PAGE_READWRITE));
}

TEST(GuardProcess, AReadOfAGuardedRegionFaults) {
    TestSupport::ProcessResult result = TestSupport::DiagnosticsChild().Run(L"guard-read");
    EXPECT_EQ(result.output, "guarded");
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace
