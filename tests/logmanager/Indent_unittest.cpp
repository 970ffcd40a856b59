/*
 * Runs one ordered table of indent changes and compares the whole indent text after each.
 */
#include "logmanager/Indent.h"

#include <gtest/gtest.h>

namespace {

TEST(Indentation, GrowsAndShrinksByFourBlanksAndNeverBelowZero) {
    struct {
        void (*step)();
        // Width expected after the step; decreases at zero are not saved up, so the next increase
        // gives 4.
        size_t blanks;
    } steps[] = {
        {&IncreaseIndent, 4}, {&IncreaseIndent, 8}, {&IncreaseIndent, 12}, {&DecreaseIndent, 8},
        {&DecreaseIndent, 4}, {&DecreaseIndent, 0}, {&DecreaseIndent, 0},  {&DecreaseIndent, 0},
        {&IncreaseIndent, 4}, {&DecreaseIndent, 0},
    };
    // The widths below count from an empty indent, so nothing run earlier may leave one.
    EXPECT_STREQ(GetIndent(), "");
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].step();
        EXPECT_EQ(std::string(GetIndent()), std::string(steps[i].blanks, ' ')) << "step " << i;
    }
}

}  // namespace
