// The seven archive actions in one table: what names each, how its command text is built, which
// trace line its handler writes, and the handler itself. The handlers, the tests and the benchmarks
// all read this table, so an action is added or changed here alone.
#pragma once

#include <cstddef>

#include <libnemo-extension/nemo-menu-item.h>

#include "actions/commands.hpp"

namespace zv {

// In the order of the menu.
enum class ActionId { extract_open, extract_current, extract_name, add_normal, add_zip, add_rar, add_7z };

// The line a handler writes whatever DEBUG holds: the only record of what was started.
enum class ActionTrace {
    none,
    list_length, // "......glist..size..file......N", before the command is built
    exec,        // "EXEC: " and the command, before it starts
    after_start, // ".........add_zip..callback...." and the command, once it has been started
};

using action_handler = void (*)(NemoMenuItem *item, gpointer user_data);

struct Action {
    ActionId id;
    const char *name; // as in the item identifier "NemoZv::<name>" and the handler <name>_callback
    command_builder build;
    ActionTrace trace;
    action_handler handler;
};

inline constexpr std::size_t action_count = 7;
extern const Action actions[action_count];

inline const Action &action(ActionId id)
{
    return actions[static_cast<std::size_t>(id)];
}

// What the handler of action does on item: builds the command from the item's "files" and the
// extraction name x, writes its trace and starts the archive manager without waiting.
void run_action(const Action &action, NemoMenuItem *item, const char *x);

} // namespace zv
