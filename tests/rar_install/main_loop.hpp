// Waiting on the default main context for something that the code under test does from it.
#pragma once

#include <glib.h>

namespace zv::test {

// Runs the default main context until done() holds or timeout_ms passes; gives done() at the end.
template <class Done>
bool spin_until(Done done, int timeout_ms = 20000)
{
    bool expired = false;
    // The wake-up source keeps a blocking iteration from sleeping past the deadline.
    const guint timer = g_timeout_add(
        timeout_ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool *>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    return done();
}

} // namespace zv::test
