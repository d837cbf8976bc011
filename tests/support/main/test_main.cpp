// The main of every test program.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test programs run side by side and some start processes named like the game. Each marks its
    // environment, which everything it starts inherits, and counts only processes with its mark.
    const std::string run = std::to_string(zorvane::platform::current_process_id());
    ::setenv("ZORVANE_TEST_RUN", run.c_str(), 1);
    zorvane::platform::set_process_list_mark("ZORVANE_TEST_RUN=" + run);
    return RUN_ALL_TESTS();
}
