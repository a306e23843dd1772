// The agreement window: the rar tool's terms with an install and a cancel button, at fixed positions.
#include "rar_install/offer.hpp"

namespace zv {

GtkWidget *licence_window_new()
{
    // The label copies the text; the buffer is only the way it arrives.
    char buffer[licence_buffer_size] = {};
    copy_licence_text(buffer);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "最终用户许可协议");

    GtkWidget *install = gtk_button_new_with_label("确定安装");
    GtkWidget *cancel = gtk_button_new_with_label("取消");

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, 380, 285);

    GtkWidget *heading = gtk_label_new("安装rar需要遵守以下协议:");
    GtkWidget *text = gtk_label_new(buffer);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scrolled), text);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(text);

    gtk_window_set_default_size(GTK_WINDOW(window), 380, 380);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    gtk_widget_set_size_request(heading, 160, 40);
    gtk_widget_set_size_request(install, 100, 40);
    gtk_widget_set_size_request(cancel, 100, 40);

    GtkWidget *fixed = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(fixed), heading, 0, 0);
    gtk_fixed_put(GTK_FIXED(fixed), install, 170, 350);
    gtk_fixed_put(GTK_FIXED(fixed), cancel, 280, 350);
    gtk_fixed_put(GTK_FIXED(fixed), scrolled, 0, 50);

    gtk_container_add(GTK_CONTAINER(window), fixed);
    gtk_container_set_border_width(GTK_CONTAINER(window), 10);

    g_signal_connect(install, "clicked", G_CALLBACK(run_install_script), window);
    g_signal_connect(cancel, "clicked", G_CALLBACK(close_licence_window), window);

    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_show_all(window);
    return window;
}

void run_install_script(GtkWidget *, gpointer window)
{
    // Whether the script exists or succeeds is its own business: it tells the user itself.
    const char *argv[] = {rar_install_script, nullptr};
    g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                  nullptr);
    gtk_widget_destroy(GTK_WIDGET(window));
}

void close_licence_window(GtkWidget *, gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
}

} // namespace zv
