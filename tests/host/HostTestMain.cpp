// The native unit tests' main: a box that nobody expects fails the test, as under Wine.
#include <gtest/gtest.h>

#include "PortableTestSupport.h"

int main(int argc, char** argv) {
    LogManager::ScopedMessageBoxHandler noBoxes(TestSupport::UnexpectedBoxes());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
