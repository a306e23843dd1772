// zorvik: the archive manager that the file manager's archive menu starts.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "zorvik/cli/carry_out.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/process.hpp"

namespace {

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

    // Before any thread: the umask, the stop signals (nothing half-made may stay behind), TMPDIR.
    const zorvik::Process process;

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
        ui = zorvik::make_gtk_frontend(process);
    if (!ui)
        ui = zorvik::make_headless_frontend();
    return zorvik::carry_out(request, *ui);
}
