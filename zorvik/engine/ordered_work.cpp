/*
 * Runs tasks on worker threads and gives them back in the order of submit. Each task sits in a
 * Slot shared by two queues: workers take from queue_ in turn and run the task without the lock,
 * while the taker looks only at the front of pending_, however early later tasks finish. mutex_
 * guards both queues and the done flags.
 */
#include "zorvik/engine/ordered_work.hpp"

namespace zorvik {

OrderedWork::OrderedWork(unsigned threads, const Job *job) : job_(job)
{
    for (unsigned i = 0; i < (threads < 1 ? 1 : threads); ++i)
        workers_.emplace_back([this] { work(); });
}

OrderedWork::~OrderedWork()
{
    {
        // Set under the lock, so that no worker can find stop_ unset and then begin its wait after
        // the notify has passed.
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    ready_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

bool OrderedWork::stopped() const
{
    return stop_.load(std::memory_order_relaxed) || (job_ && job_->stopping());
}

bool OrderedWork::should_stop() const
{
    if (job_)
        job_->wait_while_paused();
    // Asked after the pause, so that a stop which came during it is seen.
    return stopped();
}

void OrderedWork::work()
{
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::unique_lock lock(mutex_);
            // A cancel that only the job knows of is seen within a tenth of a second.
            while (!stop_.load() && queue_.empty())
                ready_.wait_for(lock, std::chrono::milliseconds(100));
            if (stop_.load())
                return;
            slot = std::move(queue_.front());
            queue_.pop_front();
        }
        // A paused job starts nothing new; a stopped one runs nothing more.
        if (!should_stop())
            slot->task->run(*this);
        {
            std::lock_guard lock(mutex_);
            // Marked even when the task was skipped, or take_oldest would wait for it forever.
            slot->done = true;
        }
        done_.notify_all();
    }
}

void OrderedWork::submit(std::unique_ptr<Task> task)
{
    auto slot = std::make_shared<Slot>();
    slot->task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(slot);
        pending_.push_back(std::move(slot));
    }
    ready_.notify_one();
}

size_t OrderedWork::pending() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::unique_ptr<OrderedWork::Task> OrderedWork::take_oldest()
{
    std::unique_lock lock(mutex_);
    if (pending_.empty())
        return nullptr;
    // submit adds only at the back, so the front stays the same during the wait as long as one
    // thread does the taking.
    done_.wait(lock, [&] { return pending_.front()->done; });
    std::unique_ptr<Task> task = std::move(pending_.front()->task);
    pending_.pop_front();
    return task;
}

std::unique_ptr<OrderedWork::Task> OrderedWork::take_oldest_if_done()
{
    std::lock_guard lock(mutex_);
    if (pending_.empty() || !pending_.front()->done)
        return nullptr;
    std::unique_ptr<Task> task = std::move(pending_.front()->task);
    pending_.pop_front();
    return task;
}

} // namespace zorvik
