// The compatibility surface: the names the module has always exported, each a thin wrapper over the
// project's own function, so that callers built against them keep working. Nothing inside the
// module calls these; it calls the functions they wrap. One line per name: who calls it, and why it
// is named so. The three exported variables, DEBUG, file_type and name_after_cute, are defined with
// their only writers in common/process_state.cpp.
//   DEBUG            set by whoever debugs the module in a running Nemo; its traces follow it
//   file_type        read by callers of get_file_name_no_dail, which strips what it points at
//   name_after_cute  read by callers that extract as the last menu's "Extract To" named it
#include "module/exported.h"

#include "module/module.hpp"
#include "names/display_name.hpp"
#include "names/extract_name.hpp"
#include "rar_install/offer.hpp"

extern "C" {

// Nemo's extension loader looks this name up and calls it once at start-up.
void nemo_module_initialize(GTypeModule *module)
{
    zv::initialize_module(module);
}

// Nemo's extension loader looks this name up; the module has nothing to undo.
void nemo_module_shutdown(void) {}

// Nemo's extension loader looks this name up to learn which provider types to create.
void nemo_module_list_types(const GType **types, int *num_types)
{
    zv::list_types(types, num_types);
}

// Named in the pattern of Nemo's sample extensions (nemo_<module>_register_type); for hosts that
// register the type themselves.
void nemo_zv_register_type(GTypeModule *module)
{
    zv::register_provider_type(module);
}

// The GObject convention for a type's getter, nemo_zv_get_type for "NemoZorvik".
GType nemo_zv_get_type(void)
{
    return zv::provider_type();
}

// For callers that compose labels as the menu does; malloc'ed, released with free().
char *replace(const char *source, const char *pattern, const char *replacement)
{
    return zv::replace_all(source, pattern, replacement);
}

// For callers that shorten names as the menu's labels do: the byte length of the kept prefix.
int cut_source_string(const char *text)
{
    return zv::prefix_length(text);
}

// For callers that show a name as the menu's labels do; malloc'ed, released with free().
char *get_file_name_cut(const char *name)
{
    return zv::short_name(name);
}

// For callers that name an extraction folder as "Extract To" does, against file_type ("dail":
// the tail of the name); g_malloc'ed, or the shared empty text, or null.
char *get_file_name_no_dail(const char *name)
{
    return zv::strip_extension(name, file_type, zv::tracing());
}

// For callers that hold a quoted path and need its quoted parent, in a buffer of their own.
void GetPath(const char *source, char *destination)
{
    zv::quoted_parent(source, destination);
}

// For callers that ask the package index as the rar offer does ("rtcode": the return code).
int check_cmd_rtcode(const char *command)
{
    return zv::run_shell_status(command);
}

// For callers that show the rar agreement themselves ("licence string"), into a 4,096-byte buffer.
void getlicencestr(char *buffer)
{
    zv::copy_licence_text(buffer);
}

// For callers that open the rar agreement window without the package-index search.
void rar_licence_dialog(void)
{
    zv::licence_window_new();
}

// The agreement window's install button was connected to this name; callers may connect it still.
void install_rar_shell(GtkWidget *button, gpointer window)
{
    zv::run_install_script(button, window);
}

// The agreement window's cancel button was connected to this name ("test close"); likewise.
void testclose(GtkWidget *button, gpointer window)
{
    zv::close_licence_window(button, window);
}

} // extern "C"
