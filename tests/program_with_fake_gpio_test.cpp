/*
 * Runs the scale program, built against a fake GPIO layer, as a child process with stray arguments
 * and no terminal. It checks that the layer logs one set-up, one pin creation and twenty timed
 * notes, with nothing on stderr and exit status 0.
 */
#include <gtest/gtest.h>

#include "scale_notes.hpp"
#include "support/child.hpp"

using testing_support::RunOptions;

TEST(ProgramWithFailingGpio, StillPlaysTheScaleInOrder) {
    RunOptions options;
    options.argv = testing_support::programCommand(SCALE_WITH_FAKE_GPIO);
    options.argv.insert(options.argv.end(), {"--help", "-x", "7"});  // ignored
    options.terminal = false;
    const auto result = testing_support::run(options);

    std::string expected = "setup\ncreate 3\n";
    for (int n = 0; n < 20; ++n) {
        // The notes wrap around the eight-note scale, so the twenty notes play indices 0 to 7
        // twice and then 0 to 3.
        const int i = n % 8;
        expected += "  " + std::to_string(i) + "\nwrite 3 " + std::to_string(kScaleHz[i]) +
                    "\ndelay 500\n";
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}
