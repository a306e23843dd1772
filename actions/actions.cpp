#include "actions/actions.hpp"

#include "actions/handlers.h"

namespace zv {

// In the order of ActionId.
const Action actions[action_count] = {
    {ActionId::extract_open, "extract_open", extract_open_command, ActionTrace::exec, extract_open_callback},
    {ActionId::extract_current, "extract_current", extract_current_command, ActionTrace::none,
     extract_current_callback},
    {ActionId::extract_name, "extract_name", extract_name_command, ActionTrace::none, extract_name_callback},
    {ActionId::add_normal, "add_normal", add_normal_command, ActionTrace::none, add_normal_callback},
    {ActionId::add_zip, "add_zip", add_zip_command, ActionTrace::after_start, add_zip_callback},
    {ActionId::add_rar, "add_rar", add_rar_command, ActionTrace::list_length, add_rar_callback},
    {ActionId::add_7z, "add_7z", add_7z_command, ActionTrace::list_length, add_7z_callback},
};

} // namespace zv
