#include "zorvik/frontends/progress.hpp"

#include <cmath>
#include <glib.h>

#include "common/own.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

void Throughput::sample(double seconds, uint64_t done)
{
    if (!started_ || holding_ || done < last_done_) {
        started_ = true;
        last_time_ = seconds;
        last_done_ = done;
        done_ = done;
        return;
    }
    done_ = done;
    const double dt = seconds - last_time_;
    if (dt <= 0)
        return;
    const double now = double(done - last_done_) / dt;
    worked_ += dt;
    // While it settles, the plain average of all there is; then each sample moves it by the share
    // that its time has of the smoothing time.
    if (worked_ <= settle_seconds)
        rate_ += (now - rate_) * dt / worked_;
    else
        rate_ += (now - rate_) * (1 - std::exp(-dt / smoothing_seconds));
    last_time_ = seconds;
    last_done_ = done;
}

void Throughput::hold(double seconds)
{
    if (holding_)
        return;
    sample(seconds, done_);
    holding_ = true;
}

void Throughput::resume(double seconds)
{
    if (!holding_)
        return;
    holding_ = false;
    // What was done during the wait (a block that was under way) counts from here on.
    last_time_ = seconds;
    last_done_ = done_;
}

std::optional<double> Throughput::rate() const
{
    if (worked_ < settle_seconds || rate_ <= 0)
        return std::nullopt;
    return rate_;
}

std::optional<double> Throughput::seconds_left(uint64_t total) const
{
    const auto r = rate();
    if (!r || total == 0)
        return std::nullopt;
    return total > done_ ? double(total - done_) / *r : 0.0;
}

std::string size_text(uint64_t bytes)
{
    zv::gstr text(g_format_size(bytes));
    return text.get();
}

std::string when_text(int64_t seconds)
{
    if (seconds == 0)
        return {};
    std::string out;
    if (GDateTime *dt = g_date_time_new_from_unix_local(seconds)) {
        zv::gstr text(g_date_time_format(dt, "%Y-%m-%d %H:%M"));
        g_date_time_unref(dt);
        if (text)
            out = text.get();
    }
    return out;
}

std::string duration_text(double seconds)
{
    if (seconds < 60) {
        // Five seconds at a time: a count that goes down by one every second reads as a clock.
        const int n = std::max(5, int(std::ceil(seconds / 5)) * 5);
        // TRANSLATORS: a time left, after "… per second, "; %d is a number of seconds.
        return say(P_("about %d second", "about %d seconds", n), n);
    }
    if (const int n = std::max(1, int(std::lround(seconds / 60))); n < 60)
        // TRANSLATORS: a time left; %d is a number of minutes.
        return say(P_("about %d minute", "about %d minutes", n), n);
    const int n = std::max(1, int(std::lround(seconds / 3600)));
    // TRANSLATORS: a time left; %d is a number of hours.
    return say(P_("about %d hour", "about %d hours", n), n);
}

std::string progress_heading(const std::string &heading, uint64_t done, uint64_t total, size_t archive,
                             size_t archives)
{
    const int index = int(archive), count = int(archives);
    if (total > 0 && archives > 1)
        // TRANSLATORS: the progress window's first line. %1$s says what the job does ("Extracting
        // "photos.zip""), %2$s and %3$s are amounts ("120 MB of 540 MB"), %4$d of %5$d the archive
        // that it is at of how many it has to do.
        return say(P_("%1$s — %2$s of %3$s, %4$d of %5$d archive",
                      "%1$s — %2$s of %3$s, %4$d of %5$d archives", count),
                   heading, size_text(std::min(done, total)), size_text(total), index, count);
    if (total > 0)
        // TRANSLATORS: the progress window's first line. %1$s says what the job does ("Extracting
        // "photos.zip""), %2$s and %3$s are amounts ("120 MB of 540 MB").
        return say(_("%1$s — %2$s of %3$s"), heading, size_text(std::min(done, total)), size_text(total));
    if (archives > 1)
        // TRANSLATORS: the progress window's first line. %1$s says what the job does, %2$d of %3$d
        // the archive that it is at of how many it has to do.
        return say(P_("%1$s — %2$d of %3$d archive", "%1$s — %2$d of %3$d archives", count), heading, index,
                   count);
    return heading;
}

std::string speed_line(const Throughput &speed, uint64_t total)
{
    const auto rate = speed.rate();
    if (!rate)
        return {};
    const std::string per_second = size_text(uint64_t(*rate));
    if (const auto left = speed.seconds_left(total))
        // TRANSLATORS: under the progress bar; %1$s is an amount ("12.3 MB") done each second, %2$s
        // the time left ("about 40 seconds").
        return say(_("%1$s per second, %2$s left"), per_second, duration_text(*left));
    // TRANSLATORS: under the progress bar; %s is an amount ("12.3 MB") done each second.
    return say(_("%s per second"), per_second);
}

} // namespace zorvik
