// What every piece of work shares with the front end: the cancel request, the progress it shows,
// the password it may ask for, and the notes (refused entries, skipped files) it reports at the end.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/infra/process.hpp"

namespace zorvik {

// A failure the user must read: the text is the whole message, in plain words.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The user (Cancel button) or a signal asked to stop.
struct Cancelled : std::exception {
    const char *what() const noexcept override { return "cancelled"; }
};

// What to do with something whose name is already taken where the job writes.
enum class Conflict { replace, keep_both, skip };

// What the question about a taken name shows of each side, so that the user can tell them apart.
struct ConflictSide {
    std::optional<uint64_t> size; // of a file; a folder has none
    int64_t mtime = 0;            // seconds since 1970; 0 when not known
};

struct ConflictQuestion {
    std::string existing;   // what holds the name: a path, or "ARCHIVE/ENTRY" for an archive's entry
    bool is_folder = false; // both are folders: replacing merges the new one's contents into the old
    ConflictSide old_one;   // what is there
    ConflictSide new_one;   // what the job is about to put there
};

struct ConflictAnswer {
    Conflict choice = Conflict::keep_both;
    bool for_all = false; // the same answer for every later conflict of this run
};

class Job {
public:
    // Waits while the job is paused, then throws Cancelled once a stop was asked for; called
    // between entries and between blocks.
    void check_cancel() const
    {
        wait_while_paused();
        if (stopping())
            throw Cancelled{};
    }
    // The same question for the threads that work for the job and must not throw: they stop at
    // their next block when it is true.
    bool stopping() const
    {
        return cancel_.load(std::memory_order_relaxed) || stop_requested.load(std::memory_order_relaxed);
    }
    void cancel()
    {
        cancel_.store(true);
        pause_changed_.notify_all();
    }

    // A paused job's thread and its workers wait at their next check until it is resumed or
    // cancelled.
    void set_paused(bool paused)
    {
        {
            std::lock_guard lock(pause_mutex_);
            paused_.store(paused);
        }
        pause_changed_.notify_all();
    }
    bool paused() const { return paused_.load(std::memory_order_relaxed); }
    // Returns at once unless paused; a stop asked for by a signal, which cannot wake it, is seen
    // within a tenth of a second.
    void wait_while_paused() const
    {
        if (!paused())
            return;
        std::unique_lock lock(pause_mutex_);
        while (paused_.load() && !stopping())
            pause_changed_.wait_for(lock, std::chrono::milliseconds(100));
    }

    // What the window says the job does ("Extracting \"photos.zip\""), and which archive of how
    // many it is at; a count of one names no number.
    struct Stage {
        std::string heading;
        size_t archive = 1;
        size_t archives = 1;
    };
    void set_stage(std::string heading, size_t archive = 1, size_t archives = 1)
    {
        std::lock_guard lock(mutex_);
        stage_ = {std::move(heading), archive, archives};
    }
    Stage stage() const
    {
        std::lock_guard lock(mutex_);
        return stage_;
    }

    // How many bytes of the work are done, of how many: the window's "120 MB of 540 MB", its speed
    // and its bar. Called from one thread at a time.
    void set_amount(uint64_t done, uint64_t total)
    {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        set_fraction(total > 0 ? double(std::min(done, total)) / double(total) : 0.0);
    }
    uint64_t done() const { return done_.load(std::memory_order_relaxed); }
    uint64_t total() const { return total_.load(std::memory_order_relaxed); }

    // The item being worked on, and how far the whole job is (0 to 1) where it counts no bytes.
    void set_item(const std::string &item)
    {
        std::lock_guard lock(mutex_);
        item_ = item;
    }
    void set_fraction(double fraction) { fraction_.store(fraction, std::memory_order_relaxed); }
    std::string item() const
    {
        std::lock_guard lock(mutex_);
        return item_;
    }
    double fraction() const { return fraction_.load(std::memory_order_relaxed); }

    // Something the user must be told even though the job goes on (a refused entry).
    void note(std::string text)
    {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(text));
    }
    std::vector<std::string> notes() const
    {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // The notes after the first `count` are dropped: a piece of work that starts again from
    // nothing tells its notes once.
    size_t note_count() const
    {
        std::lock_guard lock(mutex_);
        return notes_.size();
    }
    void forget_notes_after(size_t count)
    {
        std::lock_guard lock(mutex_);
        if (notes_.size() > count)
            notes_.resize(count);
    }

    // Asks for the password of an encrypted archive; empty when nobody can be asked or the user
    // declined. `again` is true after a wrong one.
    std::function<std::optional<std::string>(const std::string &archive, bool again)> ask_password;

    // Called at the moments when another program could change what the job has just made, with
    // its name: the tests make their races happen exactly there. Nothing else sets it.
    std::function<void(std::string_view moment, const std::string &what)> on_exposed;
    void exposed(std::string_view moment, const std::string &what) const
    {
        if (on_exposed)
            on_exposed(moment, what);
    }

    // Asks what to do about a name conflict (see Frontend::ask_conflict); called on the job's thread.
    std::function<ConflictAnswer(const ConflictQuestion &question)> ask_conflict;

    // The answer for this conflict: the one given "for all" earlier in this job, else the user's;
    // keep both when nobody can be asked.
    Conflict resolve_conflict(const ConflictQuestion &question);

private:
    std::optional<Conflict> for_all_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> paused_{false};
    mutable std::mutex pause_mutex_;
    mutable std::condition_variable pause_changed_;
    std::atomic<double> fraction_{0.0};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> total_{0};
    mutable std::mutex mutex_;
    Stage stage_;
    std::string item_;
    std::vector<std::string> notes_;
};

} // namespace zorvik
