/*
 * Carries out one parsed request and turns its outcome into an exit status. carry_out resolves the
 * paths, then hands over to add or extract, or lists an archive for the front end to show. The
 * work runs as a callback inside ui.run with a Job that carries the questions and collects notes.
 * Failure and Cancelled are caught around each run and end as exit_failed, while a finished run
 * that left notes gives exit_partial.
 */
#include "zorvik/app.hpp"

#include <cstdio>

#include "zorvik/conflicts.hpp"
#include "zorvik/create.hpp"
#include "zorvik/extract.hpp"
#include "zorvik/layout.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

int finish(Frontend &ui, Job &job, const std::string &notes_heading)
{
    auto notes = job.notes();
    if (notes.empty())
        return exit_ok;
    ui.show_notes(notes_heading, notes);
    return exit_partial;
}

// Questions about taken names go to the front end, from the job's own thread.
void ask_through(Job &job, Frontend &ui)
{
    // The callback holds ui by reference, so the front end has to outlive the job.
    job.ask_conflict = [&ui](const std::string &existing, bool is_folder) {
        return ui.ask_conflict(existing, is_folder);
    };
}

// `chosen`: the archive was named in the --add dialog, so an existing one is not added to unless
// the user says so.
int add(Frontend &ui, const std::vector<std::string> &input_args, const std::string &archive_path,
        bool chosen = false, const std::string &password = {})
{
    const std::string heading = "\"" + base_name(archive_path) + "\" could not be made.";
    Job job;
    ask_through(job, ui);
    // Set inside the callback when no target comes back. That is no exception, so ui.run returns
    // normally and the flag has to be checked before finish could report success.
    bool skipped = false;
    try {
        // Resolved inside the try, so that a Failure over one input is shown under the same
        // heading as one from the work itself.
        std::vector<std::string> inputs;
        for (const auto &arg : input_args)
            inputs.push_back(local_path(arg));
        ui.run(job, "Compressing into \"" + base_name(archive_path) + "\"", [&] {
            AddOptions options;
            options.password = password;
            std::optional<std::string> target = archive_path;
            // Runs inside the job because it may have to ask about the taken name. It also fills
            // in options.replace_existing, so it must come before add_to_archive.
            if (chosen)
                target = archive_for_new(archive_path, job, &options.replace_existing);
            if (target)
                add_to_archive(inputs, *target, job, options);
            else
                skipped = true;
        });
    } catch (const Failure &f) {
        ui.show_errors(heading, {f.what()});
        return exit_failed;
    } catch (const Cancelled &) {
        std::fprintf(stderr, "zorvik: cancelled; \"%s\" was left as it was.\n",
                     base_name(archive_path).c_str());
        return exit_failed;
    }
    if (skipped) {
        std::fprintf(stderr, "zorvik: \"%s\" exists and was left as it was; nothing was made.\n",
                     base_name(archive_path).c_str());
        return exit_failed;
    }
    return finish(ui, job, "\"" + base_name(archive_path) + "\" was made, but some items were left out.");
}

int extract(Frontend &ui, const std::vector<ExtractItem> &items)
{
    Job job;
    ask_through(job, ui);
    std::vector<std::string> failures;
    try {
        ui.run(job,
               items.size() == 1 ? "Extracting \"" + base_name(items[0].archive) + "\""
                                 : "Extracting archives",
               [&] { failures = extract_archives(items, job); });
    } catch (const Failure &f) {
        // Failures arrive in two ways: returned as a list by extract_archives, or thrown. A thrown
        // one joins the list, so both are reported below.
        failures.push_back(f.what());
    } catch (const Cancelled &) {
        std::fprintf(stderr, "zorvik: cancelled; what was extracted has been removed.\n");
        return exit_failed;
    }
    auto notes = job.notes();
    if (!failures.empty()) {
        failures.insert(failures.end(), notes.begin(), notes.end());
        // The list already includes the notes here: one failure with two notes makes three lines
        // and gets the "Not everything" heading. Only a single failure without notes gets the
        // other.
        ui.show_errors(failures.size() == 1 && notes.empty() ? "The archive could not be extracted."
                                                             : "Not everything could be extracted.",
                       failures);
        return exit_failed;
    }
    return finish(ui, job, "Some entries were not extracted, for safety:");
}

} // namespace

int carry_out(const Request &request, Frontend &ui)
{
    if (std::holds_alternative<HelpRequest>(request)) {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (auto *r = std::get_if<AddToRequest>(&request)) {
        std::string archive;
        try {
            archive = local_path(r->archive);
        } catch (const Failure &f) {
            ui.show_errors("The archive could not be made.", {f.what()});
            return exit_failed;
        }
        return add(ui, r->inputs, archive);
    }
    if (auto *r = std::get_if<AddDialogRequest>(&request)) {
        AddChoice proposal;
        std::optional<AddChoice> choice;
        try {
            // front() needs at least one input; an empty list must not get this far.
            const std::string first = local_path(r->inputs.front());
            proposal.folder = r->default_dir.empty() ? dir_name(first) : local_path(r->default_dir);
            // A single input /data/docs/a.txt proposes the name "a.txt", while several inputs from
            // that folder propose "docs". The name comes from the first input even when
            // default_dir sets another folder.
            proposal.name = r->inputs.size() == 1 ? base_name(first) : base_name(dir_name(first));
            proposal.extension = ".zip";
            choice = ui.ask_add(proposal);
        } catch (const Failure &f) {
            ui.show_errors("The archive could not be made.", {f.what()});
            return exit_failed;
        }
        // No choice means that nothing is made; the status is still a failure, but no message is
        // shown.
        if (!choice)
            return exit_failed;
        return add(ui, r->inputs, choice->folder + "/" + choice->name + choice->extension, true,
                   choice->password);
    }
    if (auto *r = std::get_if<ExtractRequest>(&request)) {
        std::vector<ExtractItem> items;
        try {
            // All paths are resolved before any extraction starts, so one that fails stops the
            // whole request with nothing written.
            for (const auto &item : r->items) {
                ExtractItem x{local_path(item.archive), local_path(item.destination)};
                // "Extract Here" names the archive's own folder; "Extract To" a folder of its own.
                x.own_folder = is_archive_folder(x.archive, x.destination);
                items.push_back(std::move(x));
            }
        } catch (const Failure &f) {
            ui.show_errors("Nothing was extracted.", {f.what()});
            return exit_failed;
        }
        return extract(ui, items);
    }
    // The other request types have returned by now. std::get throws on any other alternative, so a
    // new type needs its own branch above this line.
    const auto &open = std::get<OpenRequest>(request);
    std::string path;
    std::vector<ListedEntry> entries;
    Job job;
    try {
        path = local_path(open.archive);
        ui.run(job, "Reading \"" + base_name(path) + "\"", [&] { entries = list_archive(path, job); });
    } catch (const Failure &f) {
        ui.show_errors("The archive could not be opened.", {f.what()});
        return exit_failed;
    } catch (const Cancelled &) {
        return exit_failed;
    }
    // The callback refers to path and ui in place, so it may be called only until show_archive
    // returns. Each call runs extract with a job of its own, separate from the one that read the
    // entries.
    return ui.show_archive(path, entries, [&](const std::string &folder) {
        return extract(ui, {{path, folder}});
    });
}

} // namespace zorvik
