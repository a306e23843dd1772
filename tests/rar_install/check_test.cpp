// The package-index test's verdicts on real shell commands, synchronous and from the main loop.
#include <csignal>

#include <gtest/gtest.h>

#include "rar_install/offer.hpp"
#include "module/exported.h"
#include "tests/rar_install/main_loop.hpp"

namespace {

struct ShellCase {
    const char *name;
    const char *command;
    int expected;
};

// The index command is a pipeline: its status is the last command's, so a missing apt-cache reads as
// grep finding nothing.
const ShellCase shell_cases[] = {
    {"exit_0", "exit 0", 0},
    {"exit_3", "exit 3", -2},
    {"pipeline_ends_well", "false | true", 0},
    {"missing_producer", "zv-no-such-program 2>/dev/null | grep rar", -2},
    {"killed_by_term", "kill -TERM $$", -3},
    {"killed_by_kill", "kill -KILL $$", -3},
};

class ShellStatus : public testing::TestWithParam<ShellCase> {};

int run_from_main_loop(const char *command)
{
    struct Outcome {
        bool done = false;
        int result = 1;
    } outcome;
    zv::run_shell_async(
        command,
        [](int result, gpointer data) {
            auto *o = static_cast<Outcome *>(data);
            o->done = true;
            o->result = result;
        },
        &outcome);
    EXPECT_FALSE(outcome.done) << "the result must come from the main loop, not from the call";
    EXPECT_TRUE(zv::test::spin_until([&] { return outcome.done; })) << "no result";
    return outcome.result;
}

TEST_P(ShellStatus, SynchronousAndWatchedRunsAgree)
{
    const ShellCase &c = GetParam();
    EXPECT_EQ(check_cmd_rtcode(c.command), c.expected);
    EXPECT_EQ(run_from_main_loop(c.command), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, ShellStatus, testing::ValuesIn(shell_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// With SIGCHLD ignored the kernel reaps the shell itself, so system() gets no status to report.
TEST(ShellStatus, NoStatusIsMinusOne)
{
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    const int result = check_cmd_rtcode("exit 0");
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(result, -1);
}

} // namespace
