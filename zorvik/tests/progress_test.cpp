// What the progress window says: a speed that settles before it is shown, follows the work and not
// the waits, and times and amounts that read as a person would say them.
#include <gtest/gtest.h>

#include "zorvik/frontends/progress.hpp"

namespace zorvik {
namespace {

constexpr uint64_t MB = 1000 * 1000;

// Feeds `speed` a job running at `rate` bytes per second from `from` to `to` seconds, ten samples a
// second, as the window's clock does; gives the bytes done at the end.
uint64_t run(Throughput &speed, double from, double to, double rate, uint64_t done)
{
    for (double t = from; t < to - 1e-9; t += 0.1) {
        done += uint64_t(rate * 0.1);
        speed.sample(t + 0.1, done);
    }
    return done;
}

TEST(Throughput, SaysNothingUntilTheWorkHasRunAFewSeconds)
{
    Throughput speed;
    speed.sample(0, 0);
    uint64_t done = run(speed, 0, 2.9, 10 * MB, 0);
    EXPECT_FALSE(speed.rate());
    EXPECT_FALSE(speed.seconds_left(200 * MB));
    done = run(speed, 2.9, 10, 10 * MB, done);
    ASSERT_TRUE(speed.rate());
    EXPECT_NEAR(*speed.rate(), 10.0 * MB, 0.02 * MB);
    EXPECT_NEAR(*speed.seconds_left(200 * MB), 10, 0.2); // 100 MB done, 100 MB to go
    EXPECT_EQ(*speed.seconds_left(done / 2), 0);         // more done than the total says
}

TEST(Throughput, AWaitDoesNotCountAsSlowWork)
{
    for (const bool pause : {true, false}) {
        Throughput speed;
        speed.sample(0, 0);
        uint64_t done = run(speed, 0, 5, 10 * MB, 0);
        // A minute paused, or with a question open; a block under way ends meanwhile.
        speed.hold(5);
        EXPECT_TRUE(speed.holding());
        for (double t = 5.1; t < 65; t += 0.1)
            speed.sample(t, done + (pause ? 0 : MB));
        speed.resume(65);
        done = run(speed, 65, 66, 10 * MB, done + (pause ? 0 : MB));
        ASSERT_TRUE(speed.rate());
        EXPECT_NEAR(*speed.rate(), 10.0 * MB, 0.05 * MB) << (pause ? "paused" : "asking");
    }
}

TEST(Throughput, FollowsAChangeButNotASingleStall)
{
    Throughput speed;
    speed.sample(0, 0);
    uint64_t done = run(speed, 0, 10, 10 * MB, 0);
    // One second without progress (a large file being opened, a cache flushed).
    speed.sample(11, done);
    ASSERT_TRUE(speed.rate());
    EXPECT_GT(*speed.rate(), 7.5 * MB);
    done = run(speed, 11, 13, 20 * MB, done);
    EXPECT_GT(*speed.rate(), 12.0 * MB);
    EXPECT_LT(*speed.rate(), 19.0 * MB); // smoothed: not there yet after two seconds
    run(speed, 13, 40, 20 * MB, done);
    EXPECT_NEAR(*speed.rate(), 20.0 * MB, 0.2 * MB);
}

TEST(ProgressTexts, TimesLeftAreRoundedAsPeopleSayThem)
{
    const struct {
        double seconds;
        const char *shown;
    } cases[] = {
        {0.4, "about 5 seconds"}, {3, "about 5 seconds"},   {41, "about 45 seconds"},
        {61, "about 1 minute"},   {150, "about 3 minutes"}, {3569, "about 59 minutes"},
        {3580, "about 1 hour"},   {9000, "about 3 hours"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(duration_text(c.seconds), c.shown) << c.seconds;
}

// Sizes as the desktop writes them, with a space that does not break between number and unit.
TEST(ProgressTexts, TheHeadingSaysWhatIsDoneOfHowMuchAndWhichArchive)
{
    const std::string h = "Extracting \"photos.zip\"";
    const struct {
        uint64_t done, total;
        size_t archive, archives;
        std::string shown;
    } cases[] = {
        {120 * MB, 540 * MB, 2, 5, h + " — 120.0\u00a0MB of 540.0\u00a0MB, 2 of 5 archives"},
        {120 * MB, 540 * MB, 1, 1, h + " — 120.0\u00a0MB of 540.0\u00a0MB"},
        {600 * MB, 540 * MB, 1, 1, h + " — 540.0\u00a0MB of 540.0\u00a0MB"}, // a file that grew meanwhile
        {0, 0, 3, 4, h + " — 3 of 4 archives"},                              // nothing to measure yet
        {0, 0, 1, 1, h},
    };
    for (const auto &c : cases)
        EXPECT_EQ(progress_heading(h, c.done, c.total, c.archive, c.archives), c.shown);
}

TEST(ProgressTexts, TheSpeedLineOnceItCanBeTold)
{
    Throughput speed;
    speed.sample(0, 0);
    EXPECT_EQ(speed_line(speed, 100 * MB), "");
    run(speed, 0, 5, 2 * MB, 0);
    EXPECT_EQ(speed_line(speed, 100 * MB), "2.0\u00a0MB per second, about 45 seconds left");
    EXPECT_EQ(speed_line(speed, 0), "2.0\u00a0MB per second");
}

} // namespace
} // namespace zorvik
