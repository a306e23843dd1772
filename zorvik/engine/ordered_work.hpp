// Work done on every allowed core and taken back in the order it was handed out: the compressors
// cut their input into pieces that workers compress side by side, and one thread writes the
// results in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvik/infra/job.hpp"

namespace zorvik {

class OrderedWork {
public:
    struct Task {
        virtual ~Task() = default;
        // Does the work; one that works in pieces asks should_stop() between them and returns
        // early when told to (the result is then never used).
        virtual void run(const OrderedWork &work) = 0;
    };

    // `job`, when given, pauses the workers and stops them on a cancel.
    OrderedWork(unsigned threads, const Job *job = nullptr);
    // Stops the workers within a piece of work each and waits for them; what is still pending is
    // dropped.
    ~OrderedWork();
    OrderedWork(const OrderedWork &) = delete;
    OrderedWork &operator=(const OrderedWork &) = delete;

    void submit(std::unique_ptr<Task> task);
    // Handed out and not yet taken back.
    size_t pending() const;
    // The oldest pending task once it has run (waiting for it), or nullptr when none is pending.
    // After stopped() it may not have done its work.
    std::unique_ptr<Task> take_oldest();
    // The same without waiting: nullptr when the oldest has not run yet.
    std::unique_ptr<Task> take_oldest_if_done();

    // Waits while the job is paused; then whether the tasks must give up (a cancel, or the end
    // of this object). Once true, it stays true.
    bool should_stop() const;
    bool stopped() const;
    unsigned threads() const { return unsigned(workers_.size()); }

private:
    struct Slot {
        std::unique_ptr<Task> task;
        bool done = false;
    };
    void work();

    const Job *job_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;             // a task to run, or stop
    std::condition_variable done_;              // a task has run
    std::deque<std::shared_ptr<Slot>> queue_;   // waiting for a worker
    std::deque<std::shared_ptr<Slot>> pending_; // handed out, in order, not yet taken back
    std::atomic<bool> stop_{false};
};

} // namespace zorvik
