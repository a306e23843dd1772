// Pausing a job: every thread that checks stops at its next check until the job resumes, and a
// stop (Cancel, or a signal) ends a pause at once.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "zorvik/infra/job.hpp"

namespace zorvik {
namespace {

// A worker that checks the job in a loop, as a job's threads do between blocks, counting the
// blocks it does; it ends with the job's stop.
struct Worker {
    explicit Worker(Job &job)
        : thread([this, &job] {
              try {
                  for (;;) {
                      job.check_cancel();
                      blocks.fetch_add(1);
                      std::this_thread::yield();
                  }
              } catch (const Cancelled &) {
                  cancelled = true;
              }
          })
    {}
    ~Worker()
    {
        if (thread.joinable())
            thread.join();
    }
    std::atomic<long> blocks{0};
    std::atomic<bool> cancelled{false};
    std::thread thread;
};

// Waits until `worker` has done more blocks than `than`.
void wait_past(const Worker &worker, long than)
{
    while (worker.blocks.load() <= than)
        std::this_thread::yield();
}

TEST(Pause, AThreadStopsAtItsNextCheckAndGoesOnAfterResume)
{
    Job job;
    Worker worker(job);
    wait_past(worker, 10);
    job.set_paused(true);
    // A block past its check when the pause came is finished; from the next check on nothing moves.
    const long seen = worker.blocks.load() + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(worker.blocks.load(), seen) << "the worker went on while the job was paused";
    EXPECT_TRUE(job.paused());
    job.set_paused(false);
    wait_past(worker, seen);
    job.cancel();
    worker.thread.join();
    EXPECT_TRUE(worker.cancelled);
}

TEST(Pause, AStopEndsAPause)
{
    for (const bool by_signal : {false, true}) {
        Job job;
        Worker worker(job);
        wait_past(worker, 10);
        job.set_paused(true);
        if (by_signal)
            stop_requested.store(true); // what the signal handler does: it can wake nobody
        else
            job.cancel();
        worker.thread.join();
        EXPECT_TRUE(worker.cancelled) << (by_signal ? "signal" : "cancel");
        EXPECT_TRUE(job.stopping());
        stop_requested.store(false);
    }
}

TEST(Pause, ThreadsThatMustNotThrowWaitAndAsk)
{
    Job job;
    job.set_paused(true);
    std::atomic<bool> through{false};
    std::thread helper([&] {
        job.wait_while_paused();
        through = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(through);
    job.set_paused(false);
    helper.join();
    EXPECT_TRUE(through);
    EXPECT_FALSE(job.stopping());
}

} // namespace
} // namespace zorvik
