#include "zorvik/job.hpp"

#include <chrono>

namespace zorvik {

void Job::cancel()
{
    std::lock_guard lock(mutex_);
    cancel_.store(true);
    resumed_.notify_all();
}

void Job::pause()
{
    std::lock_guard lock(mutex_);
    paused_.store(true);
}

void Job::resume()
{
    std::lock_guard lock(mutex_);
    paused_.store(false);
    resumed_.notify_all();
}

void Job::wait_while_paused() const
{
    if (!paused())
        return;
    std::unique_lock lock(mutex_);
    // A stop signal cannot wake the wait (a handler may only set a flag): it is looked at often.
    while (paused() && !stopping())
        resumed_.wait_for(lock, std::chrono::milliseconds(100));
}

Conflict Job::resolve_conflict(const ConflictQuestion &question)
{
    if (for_all_)
        return *for_all_;
    if (!ask_conflict)
        return Conflict::keep_both;
    const ConflictAnswer answer = ask_conflict(question);
    if (answer.for_all)
        for_all_ = answer.choice;
    return answer.choice;
}

} // namespace zorvik
