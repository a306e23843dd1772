#include "zorvik/cli/carry_out.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <glib.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "common/own.hpp"
#include "zorvik/frontends/compress_choices.hpp"
#include "zorvik/engine/conflicts.hpp"
#include "zorvik/engine/create.hpp"
#include "zorvik/engine/extract.hpp"
#include "zorvik/engine/formats.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/staging.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/reader.hpp"
#include "zorvik/engine/verify.hpp"
#include "zorvik/engine/volume_output.hpp"

namespace zorvik {

namespace {

// A job shorter than this ends while the user still looks at it: no notification.
constexpr std::chrono::seconds notify_after{4};

// Why nothing can be created in `folder` (or in its nearest existing parent, when it is still to be
// made, which is then the folder named), or nothing when it can. Asked before the job starts, so
// that the user can pick another folder while the request is still whole.
struct Unwritable {
    std::string folder;
    std::string why;
};
std::optional<Unwritable> why_unwritable(const std::string &folder)
{
    std::string at = folder;
    struct stat st;
    while (stat(at.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Unwritable{at, g_strerror(errno)};
        std::string up = dir_name(at);
        if (up == at)
            break;
        at = up;
    }
    // A file, or a device such as /dev/null, is no folder to put anything in, whoever may write it.
    if (!S_ISDIR(st.st_mode))
        return Unwritable{at, g_strerror(ENOTDIR)};
    if (faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Unwritable{at, g_strerror(errno)};
    return std::nullopt;
}

// `folder`, or the one the user picks instead while it cannot be written. When the user gives up
// (or nobody can be asked), nothing, and `refused` says which folder could not be written and why.
std::optional<std::string> writable_folder(Frontend &ui, std::string folder, Unwritable *refused)
{
    while (auto why = why_unwritable(folder)) {
        auto other = ui.choose_other_folder(folder, why->why);
        if (!other) {
            *refused = *why;
            return std::nullopt;
        }
        folder = *other;
    }
    return folder;
}

int finish(Frontend &ui, Job &job, const std::string &notes_heading)
{
    auto notes = job.notes();
    if (notes.empty())
        return exit_ok;
    ui.show_notes(notes_heading, notes);
    return exit_partial;
}

// Every question a job may have goes to the front end, from whichever thread meets it: the one
// place where a job's questions are set (the tests alone set on_exposed).
void ask_through(Job &job, Frontend &ui)
{
    job.ask_conflict = [&ui](const ConflictQuestion &question) { return ui.ask_conflict(question); };
    job.ask_password = ui.password_question();
}

class Stopwatch {
public:
    bool long_enough() const { return std::chrono::steady_clock::now() - start_ >= notify_after; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// `fresh`: the archive is to be made anew (the compress dialog), so one that exists already is
// replaced, kept beside a numbered new one, or left alone, as the user answers. Otherwise the
// inputs are added to it. `options`: the password (and its cipher), level and volumes of a new archive.
int add(Frontend &ui, const std::vector<std::string> &input_args, std::string archive_path, bool fresh,
        AddOptions options = {})
{
    std::string name = base_name(archive_path);
    Job job;
    Stopwatch watch;
    ask_through(job, ui);
    // A run that fails leaves an archive that was there as it was: it was not "not made".
    struct stat before;
    bool existed = lstat(archive_path.c_str(), &before) == 0;
    try {
        std::vector<std::string> inputs;
        for (const auto &arg : input_args)
            inputs.push_back(local_path(arg));
        Unwritable refused;
        auto folder = writable_folder(ui, dir_name(archive_path), &refused);
        if (!folder) {
            // TRANSLATORS: %1$s is the archive that the user asked for, %2$s a folder, %3$s the
            // system's reason
            std::fprintf(stderr, "zorvik: %s\n",
                         say(_("\"%1$s\" was not made: nothing can be written in \"%2$s\": %3$s."), name,
                             refused.folder, refused.why)
                             .c_str());
            return exit_failed;
        }
        archive_path = *folder + "/" + name;
        if (fresh) {
            // Asked before the work starts, so that its window and messages name the archive made;
            // a set of volumes is named by its first.
            auto target = archive_for_new(archive_path, job, &options.replace_existing,
                                          options.volume_size > 0 ? volume_name("", 1) : "");
            if (!target) {
                std::fprintf(stderr, "zorvik: %s\n",
                             // TRANSLATORS: the name of an archive that exists already
                             say(_("\"%s\" was left as it was."), name).c_str());
                return exit_failed;
            }
            archive_path = *target;
            name = base_name(archive_path);
            existed = lstat(archive_path.c_str(), &before) == 0;
        }
        // TRANSLATORS: a window's title; the name of the archive being made
        ui.run(job, say(_("Compressing into \"%s\""), name),
               [&] { add_to_archive(inputs, archive_path, job, options); });
    } catch (const Failure &f) {
        // TRANSLATORS: the name of the archive; the reasons follow below it
        ui.show_errors(existed ? say(_("\"%s\" was left as it was."), name)
                               : say(_("\"%s\" could not be made."), name),
                       {f.what()});
        return exit_failed;
    } catch (const Cancelled &) {
        std::fprintf(stderr, "zorvik: %s\n",
                     // TRANSLATORS: after "zorvik: " on the terminal; the name of an archive that exists
                     // already
                     say(_("cancelled; \"%s\" was left as it was."), name).c_str());
        return exit_failed;
    }
    if (watch.long_enough())
        // TRANSLATORS: a notification; the name of the archive just made
        ui.notify_done(say(_("\"%s\" is ready."), name), dir_name(archive_path));
    // TRANSLATORS: the name of the archive; what was left out follows below it
    return finish(ui, job, say(_("\"%s\" was made, but some items were left out."), name));
}

int extract(Frontend &ui, std::vector<ExtractItem> items, bool notify = true)
{
    // One question per folder, however many archives go there.
    std::map<std::string, std::string> moved;
    for (auto &item : items) {
        auto known = moved.find(item.destination);
        if (known == moved.end()) {
            Unwritable refused;
            auto folder = writable_folder(ui, item.destination, &refused);
            if (!folder) {
                // TRANSLATORS: after "zorvik: " on the terminal; %1$s is a folder, %2$s the system's
                // reason
                std::fprintf(stderr, "zorvik: %s\n",
                             say(_("nothing was extracted: nothing can be written in \"%1$s\": %2$s."),
                                 refused.folder, refused.why)
                                 .c_str());
                return exit_failed;
            }
            known = moved.emplace(item.destination, *folder).first;
        }
        item.destination = known->second;
    }
    Job job;
    Stopwatch watch;
    ask_through(job, ui);
    ExtractOutcome result;
    try {
        ui.run(job,
               // TRANSLATORS: a window's title; the name of the archive
               items.size() == 1 ? say(_("Extracting \"%s\""), base_name(items[0].archive))
                                 : std::string(_("Extracting archives")),
               [&] { result = extract_archives(items, job); });
    } catch (const Failure &f) {
        result.failures.push_back(f.what());
    } catch (const Cancelled &) {
        // TRANSLATORS: after "zorvik: " on the terminal
        std::fprintf(stderr, "zorvik: %s\n", _("cancelled; what was extracted has been removed."));
        return exit_failed;
    }
    auto notes = job.notes();
    if (!result.failures.empty()) {
        result.failures.insert(result.failures.end(), notes.begin(), notes.end());
        ui.show_errors(result.any_in_place     ? _("Not everything could be extracted.")
                           : items.size() == 1 ? _("The archive could not be extracted.")
                                               : _("Nothing was extracted."),
                       result.failures);
        return exit_failed;
    }
    if (notify && watch.long_enough())
        // TRANSLATORS: a notification; the name of the archive
        ui.notify_done(items.size() == 1 ? say(_("\"%s\" was extracted."), base_name(items[0].archive))
                                         : std::string(_("The archives were extracted.")),
                       items.back().destination);
    return finish(ui, job, _("Some entries were not extracted, for safety:"));
}

// The private folders that the archive windows extract into, to open or drag entries; each one
// goes when its window closes, and all of them when the program ends.
class PrivateFolders {
public:
    ~PrivateFolders()
    {
        for (auto &[archive, folders] : made_)
            remove(folders);
    }

    std::optional<std::string> make(const std::string &archive)
    {
        zv::gstr dir(g_dir_make_tmp("zorvik-XXXXXX", nullptr));
        if (!dir)
            return std::nullopt;
        made_[archive].push_back(dir.get());
        return std::string(dir.get());
    }

    void release(const std::string &archive)
    {
        auto it = made_.find(archive);
        if (it == made_.end())
            return;
        remove(it->second);
        made_.erase(it);
    }

private:
    static void remove(const std::vector<std::string> &folders)
    {
        for (const auto &f : folders) {
            std::error_code ec; // links inside are removed, never followed
            std::filesystem::remove_all(f, ec);
        }
    }

    std::map<std::string, std::vector<std::string>> made_;
};

// The archive's entries read anew after it changed, or in another code page (`name_encoding`);
// nothing when that failed (the failure has been shown).
std::optional<std::vector<ListedEntry>> listed(Frontend &ui, const std::string &archive,
                                               const std::string &name_encoding)
{
    Job job;
    ask_through(job, ui);
    std::vector<ListedEntry> entries;
    try {
        ReadOptions options;
        options.name_encoding = name_encoding;
        ui.run(job, reading_title(archive), [&] { entries = list_archive(archive, job, options); });
    } catch (const Failure &f) {
        ui.show_errors(_("The archive could not be opened."), {f.what()});
        return std::nullopt;
    } catch (const Cancelled &) {
        return std::nullopt;
    }
    return entries;
}

int remove_entries(Frontend &ui, const std::string &archive, const std::vector<std::string> &selection)
{
    const std::string name = base_name(archive);
    Job job;
    ask_through(job, ui);
    try {
        // TRANSLATORS: a window's title; the name of the archive whose entries are being deleted
        ui.run(job, say(_("Deleting from \"%s\""), name),
               [&] { remove_from_archive(archive, selection, job); });
    } catch (const Failure &f) {
        // TRANSLATORS: the name of the archive; the reasons follow below it
        ui.show_errors(say(_("Nothing was deleted from \"%s\"."), name), {f.what()});
        return exit_failed;
    } catch (const Cancelled &) {
        std::fprintf(stderr, "zorvik: %s\n", say(_("cancelled; \"%s\" was left as it was."), name).c_str());
        return exit_failed;
    }
    return exit_ok;
}

void test(Frontend &ui, const std::string &archive)
{
    const std::string name = base_name(archive);
    Job job;
    ask_through(job, ui);
    TestReport report;
    try {
        // TRANSLATORS: a window's title; the name of the archive whose entries are being checked
        ui.run(job, say(_("Testing \"%s\""), name), [&] { report = test_archive(archive, job); });
    } catch (const Failure &f) {
        // TRANSLATORS: the name of the archive; the reasons follow below it
        ui.show_errors(say(_("\"%s\" could not be tested."), name), {f.what()});
        return;
    } catch (const Cancelled &) {
        return;
    }
    if (!report.damaged.empty()) {
        ui.show_errors(say(_("\"%s\" is damaged."), name), report.damaged);
        return;
    }
    const int n = int(report.entries);
    // TRANSLATORS: the name of the archive, whose every entry was read without a fault
    ui.show_report(say(_("No damage was found in \"%s\"."), name),
                   // TRANSLATORS: below "No damage was found in ..."; %d is how many entries it holds
                   say(P_("Its %d entry was read in full.", "All its %d entries were read in full.", n), n));
}

int open_archives(Frontend &ui, const OpenRequest &open)
{
    std::vector<OpenedArchive> archives;
    int status = exit_ok;
    for (const auto &arg : open.archives) {
        Job job;
        ask_through(job, ui);
        OpenedArchive a;
        try {
            a.path = local_path(arg);
            ui.run(job, reading_title(a.path),
                   [&] { a.entries = list_archive(a.path, job, ReadOptions{}, &a.name_encoding); });
            const WriteFormat *format = write_format_for(base_name(a.path));
            a.changeable = format != nullptr && format->format != 0;
        } catch (const Failure &f) {
            ui.show_errors(_("The archive could not be opened."), {f.what()});
            status = exit_failed;
            continue;
        } catch (const Cancelled &) {
            return exit_failed;
        }
        archives.push_back(std::move(a));
    }
    if (archives.empty())
        return status;

    PrivateFolders folders;
    // The code page each window reads its names in, once the user picked one.
    std::map<std::string, std::string> encodings;
    auto encoding_of = [&](const std::string &archive) {
        auto chosen = encodings.find(archive);
        return chosen == encodings.end() ? std::string() : chosen->second;
    };
    auto item = [&](const std::string &archive, const std::string &folder,
                    const std::vector<std::string> &selection) {
        return ExtractItem{archive, folder, selection, false, encoding_of(archive)};
    };
    ArchiveActions actions;
    actions.extract = [&](const std::string &archive, const std::string &folder,
                          const std::vector<std::string> &selection) {
        return extract(ui, {item(archive, folder, selection)});
    };
    actions.read_names_in = [&](const std::string &archive, const std::string &encoding) {
        auto entries = listed(ui, archive, encoding);
        if (entries)
            encodings[archive] = encoding;
        return entries;
    };

    actions.extract_private =
        [&](const std::string &archive,
            const std::vector<std::string> &selection) -> std::optional<std::vector<std::string>> {
        auto dir = folders.make(archive);
        if (!dir) {
            ui.show_errors(_("The entries could not be extracted."),
                           {_("No private folder could be made for them.")});
            return std::nullopt;
        }
        const int rc = extract(ui, {item(archive, *dir, selection)}, false);
        if (rc != exit_ok && rc != exit_partial)
            return std::nullopt;
        std::vector<std::string> paths;
        for (const auto &entry : selection) {
            std::string path = *dir;
            for (const auto &part : sanitize_entry_path(entry).parts)
                path += "/" + part;
            paths.push_back(path);
        }
        if (selection.empty())
            paths.push_back(*dir);
        return paths;
    };
    // Both written beside the archive and renamed over it: the window shows the old entries until
    // the new archive is whole.
    actions.add = [&](const std::string &archive, const std::vector<std::string> &paths) {
        const int rc = add(ui, paths, archive, false);
        return rc == exit_ok || rc == exit_partial ? listed(ui, archive, encoding_of(archive)) : std::nullopt;
    };
    actions.remove = [&](const std::string &archive, const std::vector<std::string> &selection) {
        return remove_entries(ui, archive, selection) == exit_ok ? listed(ui, archive, encoding_of(archive))
                                                                 : std::nullopt;
    };
    actions.test = [&](const std::string &archive) { test(ui, archive); };
    actions.closed = [&](const std::string &archive) { folders.release(archive); };
    const int shown = ui.show_archives(archives, actions);
    return status != exit_ok ? status : shown;
}

} // namespace

std::string reading_title(const std::string &archive_path)
{
    // TRANSLATORS: a window's title; the name of the archive whose entries are being listed
    return say(_("Reading \"%s\""), base_name(archive_path));
}

int carry_out(const Request &request, Frontend &ui)
{
    if (std::holds_alternative<HelpRequest>(request)) {
        std::fputs(_(usage_text), stdout);
        return exit_ok;
    }
    if (auto *r = std::get_if<AddToRequest>(&request)) {
        std::string archive;
        try {
            archive = local_path(r->archive);
        } catch (const Failure &f) {
            ui.show_errors(_("The archive could not be made."), {f.what()});
            return exit_failed;
        }
        return add(ui, r->inputs, archive, false);
    }
    if (auto *r = std::get_if<AddDialogRequest>(&request)) {
        AddChoice proposal;
        std::optional<AddChoice> choice;
        try {
            const std::string first = local_path(r->inputs.front());
            proposal.files_folder = r->default_dir.empty() ? dir_name(first) : local_path(r->default_dir);
            proposal.name = r->inputs.size() == 1 ? base_name(first) : base_name(dir_name(first));
            // The dialog opens with the user's last choices; a kept folder that has gone is none.
            const CompressChoices last = load_compress_choices();
            proposal.extension = last.extension.value_or(".zip");
            proposal.level = last.level.value_or(Level::normal);
            proposal.folder = last.folder && g_file_test(last.folder->c_str(), G_FILE_TEST_IS_DIR)
                ? *last.folder
                : proposal.files_folder;
            choice = ui.ask_add(proposal);
        } catch (const Failure &f) {
            ui.show_errors(_("The archive could not be made."), {f.what()});
            return exit_failed;
        }
        if (!choice)
            return exit_failed;
        save_compress_choices({choice->extension, choice->level, choice->folder});
        AddOptions options;
        options.password = choice->password;
        options.zipcrypto = choice->zipcrypto;
        options.level = choice->level;
        options.volume_size = choice->volume_size;
        return add(ui, r->inputs, choice->folder + "/" + choice->name + choice->extension, true, options);
    }
    if (auto *r = std::get_if<ExtractRequest>(&request)) {
        std::vector<ExtractItem> items;
        try {
            for (const auto &item : r->items) {
                ExtractItem x{local_path(item.archive), local_path(item.destination), {}};
                // "Extract Here" names the archive's own folder; "Extract To" a folder of its own.
                x.own_folder = is_archive_folder(x.archive, x.destination);
                items.push_back(std::move(x));
            }
        } catch (const Failure &f) {
            ui.show_errors(_("Nothing was extracted."), {f.what()});
            return exit_failed;
        }
        return extract(ui, items);
    }
    return open_archives(ui, std::get<OpenRequest>(request));
}

} // namespace zorvik
