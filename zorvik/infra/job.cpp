/*
 * Settles name conflicts, asking only until an answer is given for all.
 */
#include "zorvik/infra/job.hpp"

namespace zorvik {

Conflict Job::resolve_conflict(const ConflictQuestion &question)
{
    // No mutex guards for_all_, so calls must stay on one thread.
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
