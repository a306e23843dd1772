#include "actions/handlers.h"

#include "actions/actions.hpp"
#include "common/process_state.h"
#include "common/trace.hpp"

// Each handler builds one command line from the selection that its item carries and starts the
// archive manager without waiting: whether it starts or succeeds is the archive manager's to tell
// the user.

void zv::run_action(const Action &action, NemoMenuItem *item, const char *x)
{
    auto *files = static_cast<GList *>(g_object_get_data(G_OBJECT(item), "files"));
    if (action.trace == ActionTrace::list_length)
        zv::trace("......glist..size..file......%d\n", int(g_list_length(files)));
    zv::gstring command = action.build(files, x);
    if (command == nullptr)
        return;
    if (action.trace == ActionTrace::exec)
        zv::trace("EXEC: %s\n", command->str);
    g_spawn_command_line_async(command->str, nullptr);
    if (action.trace == ActionTrace::after_start)
        zv::trace(".........add_zip..callback....%s\n", command->str);
}

namespace {

// name_after_cute is read now, not when the menu was built: it names the folder for the archive
// of the most recent menu.
void run(zv::ActionId id, NemoMenuItem *item)
{
    zv::run_action(zv::action(id), item, name_after_cute);
}

} // namespace

extern "C" {

void extract_open_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::extract_open, item);
}

void extract_current_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::extract_current, item);
}

void extract_name_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::extract_name, item);
}

void add_normal_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::add_normal, item);
}

void add_zip_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::add_zip, item);
}

void add_rar_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::add_rar, item);
}

void add_7z_callback(NemoMenuItem *item, gpointer)
{
    run(zv::ActionId::add_7z, item);
}

} // extern "C"
