/*
 * Reads the arguments in two stages. One pass sorts them into operands and options, then the
 * checks after it decide which form was meant and whether it is complete. Operands wait in a
 * pending list until an --extract-to= takes them, so their order matters for extraction. What fits
 * no form leaves as a UsageError with a translated text, and names are passed on as typed, without
 * a look at the disk.
 */
#include "zorvik/cli/command_line.hpp"

#include <optional>
#include <string_view>

#include <glib.h>

#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

// Shown through _() where it is printed: the table of forms is translated as one text.
const char usage_text[] =
    N_("Usage:\n"
       "  zorvik ARCHIVE...                                list archives (a window each when a display is "
       "there)\n"
       "  zorvik FILE... --add-to ARCHIVE                  create ARCHIVE, or add to it\n"
       "  zorvik --default-dir=DIR --add FILE...           ask for the archive's name, format and folder\n"
       "  zorvik ARCHIVE [--extract-to=[DEST]]... --extract-to=DEST\n"
       "                                                   extract every ARCHIVE into its DEST\n"
       "Files, archives and folders are file:// URIs or local paths. An empty --extract-to= means the\n"
       "destination given last.\n");

namespace {

constexpr std::string_view extract_to = "--extract-to=";
constexpr std::string_view default_dir = "--default-dir=";

// substr() stops at the end of s, so an argument shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

Request parse_command_line(const std::vector<std::string> &args)
{
    std::vector<std::string> operands;
    std::optional<std::string> add_to;
    std::optional<std::string> dir;
    bool add = false;
    bool help = false;
    bool extracting = false;
    bool operands_after_add_to = false;

    // Archives waiting for their destination, and the pairs made so far (empty = given last).
    ExtractRequest extract;
    std::vector<std::string> pending;
    std::string last_destination;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--add-to") {
            if (add_to)
                throw UsageError(_("--add-to is given twice"));
            if (i + 1 >= args.size())
                throw UsageError(_("--add-to needs the archive to create"));
            // The next argument is taken whatever it looks like: "--add-to --add" names an archive
            // "--add".
            add_to = args[++i];
        } else if (arg == "--add") {
            add = true;
        } else if (starts_with(arg, default_dir)) {
            if (dir)
                throw UsageError(_("--default-dir= is given twice"));
            dir = arg.substr(default_dir.size());
        } else if (starts_with(arg, extract_to)) {
            extracting = true;
            // Two destinations in a row end here as well, because the first one emptied the list.
            if (pending.empty())
                throw UsageError(_("--extract-to= follows no archive"));
            std::string destination = arg.substr(extract_to.size());
            if (!destination.empty())
                last_destination = destination;
            // An empty destination is stored as it is and filled in after the pass, when the last
            // one given is known.
            for (std::string &archive : pending)
                extract.items.push_back({std::move(archive), destination});
            pending.clear();
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // TRANSLATORS: after "zorvik: " on the terminal; the option as it was typed
            throw UsageError(say(_("unknown option %s"), arg));
        } else {
            if (add_to)
                operands_after_add_to = true;
            // An empty argument and a lone "-" count as operands too. Which form is meant is not
            // known yet, so each operand goes into both lists.
            operands.push_back(arg);
            pending.push_back(arg);
        }
    }

    // Help is answered only after the whole pass, so an unknown option beside --help still throws.
    if (help)
        return HelpRequest{};

    // --add and --default-dir= belong to the same form and count once together.
    const int forms = (extracting ? 1 : 0) + (add_to ? 1 : 0) + ((add || dir) ? 1 : 0);
    if (forms > 1)
        throw UsageError(_("--extract-to=, --add-to and --add cannot be combined"));

    if (extracting) {
        if (!pending.empty())
            // TRANSLATORS: after "zorvik: " on the terminal; an archive as it was typed
            throw UsageError(say(_("no --extract-to= follows %s"), pending.front()));
        if (last_destination.empty())
            throw UsageError(_("every --extract-to= is empty: no destination is given"));
        // "a --extract-to=/x b --extract-to= c --extract-to=/y" sends b to /y, the last on the
        // line, not to /x before it.
        for (auto &item : extract.items)
            if (item.destination.empty())
                item.destination = last_destination;
        return extract;
    }
    if (add_to) {
        if (operands.empty())
            throw UsageError(_("--add-to needs at least one file to add"));
        if (operands_after_add_to)
            throw UsageError(_("files to add must come before --add-to"));
        // An empty argument after --add-to passes the check for a missing one, so it is caught
        // here.
        if (add_to->empty())
            throw UsageError(_("--add-to needs the archive to create"));
        return AddToRequest{operands, *add_to};
    }
    if (add || dir) {
        if (!add)
            throw UsageError(_("--default-dir= needs --add"));
        if (operands.empty())
            throw UsageError(_("--add needs at least one file to add"));
        return AddDialogRequest{dir.value_or(""), operands};
    }
    if (operands.empty())
        throw UsageError(_("no archive is given"));
    return OpenRequest{operands};
}

} // namespace zorvik
