// The task-name rule, plain text: built and run under Wine and natively with the sanitizers.
#include "gameexplorer/TaskName.h"

#include <string>

#include <gtest/gtest.h>

#include "PortableTestSupport.h"

namespace {

TEST(IsTaskFileName, AcceptsOnlyNamesThatAreOneFileNameAsGiven) {
    const std::wstring longest(251, L'a');  // with ".lnk", the 255 characters of one component
    struct {
        std::wstring name;
        bool valid;
    } cases[] = {
        {L"Play Kelvarn 2", true},
        {L"Kelvarn 2 - Support.v2", true},
        {L"", false},
        {L"Play.", false},  // the system drops a trailing dot or blank
        {L"Play ", false},
        {L"a..b", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"C:Play", false},
        {L"a<b", false},
        {L"a>b", false},
        {L"a\"b", false},
        {L"a|b", false},
        {L"a?b", false},
        {L"a*b", false},
        {L"a\tb", false},
        {L"CON", false},  // devices, whatever the case, extension and blanks before the dot
        {L"con.txt", false},
        {L"Nul  .txt", false},
        {L"aux", false},
        {L"PRN", false},
        {L"COM1", false},
        {L"lpt9.log", false},
        {L"COM0", false},
        {L"LPT0.txt", false},
        {L"COM\u00B9", false},  // the superscript digits Windows reserves too
        {L"lpt\u00B3", false},
        {L"CONIN$", false},
        {L"CONOUT$ .x", false},
        {L"COM\u2074", true},  // superscript four is no device
        {L"CONIN", true},
        {L"COM10", true},
        {L"CONSOLE", true},
        {L"NULL.txt", true},
        {longest, true},
        {longest + L"a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameExplorer::IsTaskFileName(c.name.c_str()), c.valid)
            << TestSupport::Narrow(c.name);
    }
    EXPECT_FALSE(GameExplorer::IsTaskFileName(nullptr));
}

}  // namespace
