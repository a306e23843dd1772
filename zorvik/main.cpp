// zorvik: the archive manager that the file manager's archive menu starts.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <sys/stat.h>

#include "zorvik/app.hpp"
#include "zorvik/hidden.hpp"
#include "zorvik/i18n.hpp"

namespace {

void on_stop_signal(int)
{
    zorvik::stop_requested.store(true);
}

bool display_available()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *v = std::getenv(name);
        if (v != nullptr && *v != '\0')
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    // Entry names are UTF-8 on this desktop, whatever the locale: libarchive converts names by
    // the locale's character set, and in the C locale every non-ASCII name would be mangled.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    bindtextdomain(ZORVIK_TEXT_DOMAIN, ZORVIK_LOCALEDIR);
    bind_textdomain_codeset(ZORVIK_TEXT_DOMAIN, "UTF-8");

    zorvik::keep_tmpdir_in_place();

    const mode_t mask = umask(0);
    umask(mask);
    zorvik::saved_umask = mask;

    // A stop (the session ending, Ctrl+C) is a cancel: nothing half-made may stay behind.
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    zorvik::Request request;
    try {
        request = zorvik::parse_command_line(args);
    } catch (const zorvik::UsageError &e) {
        std::fprintf(stderr, "zorvik: %s\n%s", e.what(), _(zorvik::usage_text));
        return zorvik::exit_usage;
    }

    std::unique_ptr<zorvik::Frontend> ui;
    if (display_available() && !std::holds_alternative<zorvik::HelpRequest>(request))
        ui = zorvik::make_gtk_frontend(&argc, &argv);
    if (!ui)
        ui = zorvik::make_headless_frontend();
    return zorvik::carry_out(request, *ui);
}
