/*
 * Lets a test drive a command line through parse_command_line and carry_out in its own process and
 * then inspect the result. Callbacks append what they receive to public members, while replies
 * come from members the test fills before calling run_as. Those records accumulate over the
 * object's lifetime, so a second run with the same object adds to the first one's.
 */
#include "scripted_user.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "harness.hpp"
#include "zorvik/cli/carry_out.hpp"
#include "zorvik/cli/command_line.hpp"
#include "zorvik/infra/own_archive.hpp"

namespace zorvik::test {

namespace {

// The compress dialog keeps the user's choices in the user's configuration: these tests have a
// private one, set before anything asks GLib where it is.
struct PrivateConfig {
    PrivateConfig() : dir(g_dir_make_tmp("zorvik-config-XXXXXX", nullptr))
    {
        if (dir)
            g_setenv("XDG_CONFIG_HOME", dir.get(), TRUE);
    }
    ~PrivateConfig()
    {
        if (dir)
            remove_tree(dir.get());
    }
    zv::gstr dir;
};
// Built during static initialization, before main starts the tests, and destroyed at normal exit,
// which removes the folder.
const PrivateConfig private_config;

} // namespace

void PrintTo(const Question &q, std::ostream *os)
{
    *os << "{" << q.existing << (q.is_folder ? ", folder}" : "}");
}

// The work runs synchronously on the caller's thread, so it has finished when this returns, and an
// exception from it reaches the caller.
void ScriptedUser::run(Job &, const std::string &title, const std::function<void()> &work)
{
    titles.push_back(title);
    work();
}

void ScriptedUser::show_errors(const std::string &heading, const std::vector<std::string> &messages)
{
    errors.push_back(heading);
    errors.insert(errors.end(), messages.begin(), messages.end());
}

// Notes land in `errors` too, so a test expecting that list to be empty also rules out notes.
void ScriptedUser::show_notes(const std::string &heading, const std::vector<std::string> &notes)
{
    show_errors(heading, notes);
}

void ScriptedUser::show_report(const std::string &heading, const std::string &detail)
{
    reports.push_back(heading);
    reports.push_back(detail);
}

int ScriptedUser::show_archives(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions)
{
    if (in_windows)
        in_windows(archives, actions);
    // Every archive is reported closed, even when no window script is set.
    for (const auto &a : archives)
        actions.closed(a.path);
    return 0;
}

std::optional<AddChoice> ScriptedUser::ask_add(const AddChoice &proposal)
{
    proposed = proposal;
    return add_choice;
}

ConflictAnswer ScriptedUser::ask_conflict(const ConflictQuestion &q)
{
    asked.push_back({q.existing, q.is_folder});
    sides.push_back({q.old_one, q.new_one});
    // The question is already recorded here, so `asked` may grow longer than the script.
    if (answers_.empty())
        return {};
    ConflictAnswer a = answers_.front();
    answers_.pop_front();
    return a;
}

std::optional<std::string> ScriptedUser::choose_other_folder(const std::string &, const std::string &)
{
    return std::nullopt;
}

int run_as(Frontend &ui, const std::vector<std::string> &args)
{
    return carry_out(parse_command_line(args), ui);
}

std::map<std::string, std::string> contents(const std::string &path)
{
    std::map<std::string, std::string> out;
    archive_reader reader(archive_read_new());
    archive *a = reader.get();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 65536), ARCHIVE_OK) << path;
    archive_entry *e;
    // Anything but ARCHIVE_OK ends the loop, end of archive and errors alike; entries read so far
    // are still returned.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data;
        char buf[4096];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
            data.append(buf, size_t(n));
        std::string name = archive_entry_pathname(e);
        // Folder "d/" is stored under "d" with content "/". A repeated name keeps its last entry.
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        out[name] = archive_entry_filetype(e) == AE_IFDIR ? "/" : data;
    }
    return out;
}

} // namespace zorvik::test
