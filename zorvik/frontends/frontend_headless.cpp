#include <cstdio>

#include "zorvik/frontends/frontend.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

namespace {

class Headless final : public Frontend {
public:
    // Nobody can be asked for a password (no password_question): encrypted entries fail with a
    // clear message.
    void run(Job &, const std::string &, const std::function<void()> &work) override { work(); }

    void show_errors(const std::string &heading, const std::vector<std::string> &messages) override
    {
        std::fprintf(stderr, "zorvik: %s\n", heading.c_str());
        for (const auto &m : messages)
            std::fprintf(stderr, "zorvik: %s\n", m.c_str());
    }

    void show_notes(const std::string &heading, const std::vector<std::string> &notes) override
    {
        show_errors(heading, notes);
    }

    void show_report(const std::string &heading, const std::string &detail) override
    {
        std::printf("%s\n%s\n", heading.c_str(), detail.c_str());
    }

    int show_archives(const std::vector<OpenedArchive> &archives, const ArchiveActions &) override
    {
        for (const auto &a : archives) {
            // Several listings are told apart as ls tells folders apart.
            if (archives.size() > 1)
                std::printf("%s%s:\n", &a == &archives.front() ? "" : "\n", printable(a.path).c_str());
            for (const auto &e : a.entries) // a name must not drive the terminal
                std::printf("%s\n", printable(listing_line(e)).c_str());
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    std::optional<AddChoice> ask_add(const AddChoice &) override
    {
        // TRANSLATORS: "--add" and "--add-to ARCHIVE" are options of the command line, as typed.
        throw Failure(_("--add asks for the archive's name in a window, and no display is available; "
                        "use --add-to ARCHIVE instead."));
    }

    ConflictAnswer ask_conflict(const ConflictQuestion &) override { return {Conflict::keep_both, true}; }

    std::optional<std::string> choose_other_folder(const std::string &, const std::string &) override
    {
        return std::nullopt;
    }

    // The terminal already shows when the job ends.
    void notify_done(const std::string &, const std::string &) override {}
};

} // namespace

std::unique_ptr<Frontend> make_headless_frontend()
{
    return std::make_unique<Headless>();
}

} // namespace zorvik
