// What the progress window says about a running job, worked out from what the job reports: how
// much is done of how much, how fast it goes and how long it will still take. Pure: the window
// feeds it the clock and the job's figures, so that the tests can feed it theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

// The speed of a job, smoothed, from samples of how much it has done. Time spent waiting (paused,
// or a question open) does not count: the speed is that of the work.
class Throughput {
public:
    // Before this much working time nothing is said: the first seconds (a file system's cache, a
    // folder being scanned) say little about the rest.
    static constexpr double settle_seconds = 3.0;
    // The speed follows a change within about this many seconds, and a single slow block or a
    // burst from the cache moves it little.
    static constexpr double smoothing_seconds = 4.0;

    // `seconds`: a steady clock; `done`: the job's bytes done so far.
    void sample(double seconds, uint64_t done);
    // From `seconds` on the job waits (paused, or for an answer) until the next resume().
    void hold(double seconds);
    void resume(double seconds);
    bool holding() const { return holding_; }

    // Bytes per second, once the work has run long enough to say.
    std::optional<double> rate() const;
    // Seconds until `total` is done at that rate.
    std::optional<double> seconds_left(uint64_t total) const;

private:
    bool started_ = false;
    bool holding_ = false;
    double last_time_ = 0;
    uint64_t last_done_ = 0;
    double worked_ = 0; // seconds of work, waits left out
    double rate_ = 0;
    uint64_t done_ = 0;
};

// "12.3 MB": sizes as the desktop writes them.
std::string size_text(uint64_t bytes);

// "2024-05-01 10:00": a file's or an entry's date, in local time; empty for 0 (not known).
std::string when_text(int64_t seconds);

// "about 40 seconds", "about 3 minutes", "about 2 hours": a time left, rounded as a person would say
// it, so that it does not flicker from one second to the next.
std::string duration_text(double seconds);

// The window's first line: `heading` ("Extracting \"photos.zip\""), then what is done of how much,
// then which archive of how many when there are several:
// "Extracting \"photos.zip\" — 120 MB of 540 MB, 2 of 5 archives".
std::string progress_heading(const std::string &heading, uint64_t done, uint64_t total, size_t archive,
                             size_t archives);

// The line under the bar: the speed and the time left once they can be told, or nothing.
std::string speed_line(const Throughput &speed, uint64_t total);

} // namespace zorvik
