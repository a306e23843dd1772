#include "actions/handlers.h"

#include "actions/commands.hpp"
#include "common/process_state.h"
#include "common/trace.hpp"

// Each handler builds one command line from the selection that its item carries and starts the
// archive manager without waiting: whether it starts or succeeds is the archive manager's to tell
// the user. The trace lines do not depend on DEBUG: they are the only record of what was started.

namespace {

GList *selection_of(NemoMenuItem *item)
{
    return static_cast<GList *>(g_object_get_data(G_OBJECT(item), "files"));
}

void start(const zv::gstring &command)
{
    if (command != nullptr)
        g_spawn_command_line_async(command->str, nullptr);
}

void print_list_length(GList *files)
{
    zv::trace("......glist..size..file......%d\n", int(g_list_length(files)));
}

} // namespace

extern "C" {

void extract_open_callback(NemoMenuItem *item, gpointer)
{
    zv::gstring command = zv::extract_open_command(selection_of(item));
    if (command == nullptr)
        return;
    zv::trace("EXEC: %s\n", command->str);
    start(command);
}

// name_after_cute is read now, not when the menu was built: it names the folder for the archive
// of the most recent menu.
void extract_current_callback(NemoMenuItem *item, gpointer)
{
    start(zv::extract_current_command(selection_of(item), name_after_cute));
}

void extract_name_callback(NemoMenuItem *item, gpointer)
{
    start(zv::extract_name_command(selection_of(item), name_after_cute));
}

void add_normal_callback(NemoMenuItem *item, gpointer)
{
    start(zv::add_normal_command(selection_of(item)));
}

void add_zip_callback(NemoMenuItem *item, gpointer)
{
    zv::gstring command = zv::add_zip_command(selection_of(item));
    start(command);
    if (command != nullptr)
        zv::trace(".........add_zip..callback....%s\n", command->str);
}

void add_rar_callback(NemoMenuItem *item, gpointer)
{
    GList *files = selection_of(item);
    print_list_length(files);
    start(zv::add_rar_command(files));
}

void add_7z_callback(NemoMenuItem *item, gpointer)
{
    GList *files = selection_of(item);
    print_list_length(files);
    start(zv::add_7z_command(files));
}

} // extern "C"
