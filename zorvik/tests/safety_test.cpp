// Archives built so that a careless extraction writes outside its destination or loses data: a
// sentinel tree beside the destination must keep every byte and mode, every link in the
// destination must stay inside it, and whatever is left out is reported.
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"
#include "zorvik/infra/own_archive.hpp"

namespace zorvik::test {
namespace {

// The links in `root` whose targets, read where they stand, lead out of it.
std::vector<std::string> links_leading_out(const std::string &root)
{
    std::vector<std::string> out;
    for (const auto &[rel, node] : snapshot(root)) {
        if (node.kind != 'l')
            continue;
        if (!node.data.empty() && node.data.front() == '/') {
            out.push_back(rel);
            continue;
        }
        std::vector<std::string> at;
        std::string path =
            rel.substr(0, rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/')) + "/" + node.data;
        size_t start = 0;
        bool escaped = false;
        while (start <= path.size() && !escaped) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(start, end - start);
            if (part == "..") {
                if (at.empty())
                    escaped = true;
                else
                    at.pop_back();
            } else if (!part.empty() && part != ".") {
                at.push_back(part);
            }
            start = end + 1;
        }
        if (escaped)
            out.push_back(rel);
    }
    return out;
}

void make_sentinel(const std::string &dir)
{
    mkdir(dir.c_str(), 0750);
    write_file(dir + "/outside", "the user's file", 0640);
    mkdir((dir + "/t").c_str(), 0710);
    write_file(dir + "/t/a", "the user's a", 0600);
}

// Entries of one kind that a cpio archive in the newc format writes for a set of hard links: all
// but the last member are empty, and the last one carries the data.
void make_newc_links(const std::string &path)
{
    archive_writer writer(archive_write_new());
    archive *a = writer.get();
    archive_write_set_format_cpio_newc(a);
    archive_write_add_filter_none(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    const std::string data = "shared by three names";
    const char *names[] = {"set/first", "set/second", "set/last"};
    for (int i = 0; i < 3; ++i) {
        archive_entry_ptr entry(archive_entry_new());
        archive_entry *e = entry.get();
        archive_entry_copy_pathname(e, names[i]);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0640);
        archive_entry_set_ino(e, 4242);
        archive_entry_set_dev(e, 7);
        archive_entry_set_nlink(e, 3);
        archive_entry_set_size(e, i == 2 ? la_int64_t(data.size()) : 0);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (i == 2) {
            EXPECT_EQ(archive_write_data(a, data.data(), data.size()), la_ssize_t(data.size()));
        }
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
}

struct SafetyCase {
    const char *what;
    std::vector<Entry> entries;
    int status;
    std::vector<std::string> refused;                // reported by name
    std::map<std::string, std::string> file_content; // below the destination
    std::map<std::string, std::string> link_target;
    std::vector<std::string> absent; // below the destination
};

TEST(Safety, NothingOutsideChangesAndEveryLinkStaysInside)
{
    const std::string long_name(300, 'n');
    const std::vector<SafetyCase> cases = {
        {"a hard link to a link made deeper down",
         {{"x/", 'd', 0755},
          {"x/y/", 'd', 0755},
          {"x/y/l", 'l', 0777, "", "../../outside"},
          {"inner", 'h', 0644, "", "x/y/l"},
          {"x/y/same", 'h', 0644, "", "x/y/l"}},
         3,
         {"inner"},
         {},
         // "outside" is the user's, so the link names the one this run would have made.
         {{"x/y/l", "../../outside (2)"}, {"x/y/same", "../../outside (2)"}},
         {"inner"}},
        {"a link into a top folder that had to be numbered",
         {{"t/a", 'f', 0644, "the archive's a"},
          {"t/up", 'l', 0777, "", "../t/a"},
          {"top", 'l', 0777, "", "t/a"}},
         0,
         {},
         {{"t (2)/a", "the archive's a"}, {"t (2)/up", "the archive's a"}, {"top", "the archive's a"}},
         {{"t (2)/up", "../t (2)/a"}, {"top", "t (2)/a"}},
         {}},
        {"a name longer than the file system allows",
         {{"ok.txt", 'f', 0644, "fine"},
          {long_name, 'f', 0644, "too long"},
          {"d/" + long_name, 'f', 0644, "x"}},
         3,
         {long_name, "d/" + long_name},
         {{"ok.txt", "fine"}},
         {},
         {"d"}},
        {"refused entries leave no folders behind",
         {{"p/q/null", 'c', 0666},
          {"r/s/climb", 'l', 0777, "", "../../../outside"},
          {"h/i/hard", 'h', 0644, "", "nowhere"},
          {"kept.txt", 'f', 0644, "kept"}},
         3,
         {"p/q/null", "r/s/climb", "h/i/hard"},
         {{"kept.txt", "kept"}},
         {},
         {"p", "r", "h"}},
        {"names that a terminal would act on",
         {{"esc\x1b[2J\nname", 'c', 0666}, {"kept.txt", 'f', 0644, "kept"}},
         3,
         {"esc\\x1b[2J\\nname"},
         {{"kept.txt", "kept"}},
         {},
         {}},
    };
    for (const SafetyCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        make_sentinel(tmp / "sentinel");
        const Tree before = snapshot(tmp / "sentinel");
        // The destination is the sentinel's folder, as for Extract Here: "t" is taken there.
        const std::string dest = tmp / "sentinel";
        make_archive(tmp / "a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, c.entries);
        Outcome x = run_zorvik({uri(tmp / "a.tar"), "--extract-to=" + uri(dest)});

        EXPECT_EQ(x.status, c.status) << x.err;
        Tree after = snapshot(dest);
        for (const auto &[rel, node] : before)
            EXPECT_EQ(after[rel], node) << rel;
        EXPECT_EQ(links_leading_out(dest), std::vector<std::string>{});
        for (const std::string &name : c.refused)
            EXPECT_NE(x.err.find("\"" + name + "\""), std::string::npos) << name << " not reported:\n"
                                                                         << x.err;
        for (const auto &[rel, content] : c.file_content)
            EXPECT_EQ(read_file(dest + "/" + rel), content) << rel;
        for (const auto &[rel, target] : c.link_target)
            EXPECT_EQ(after[rel], (Node{'l', 0, target})) << rel;
        for (const std::string &rel : c.absent)
            EXPECT_FALSE(exists(dest + "/" + rel)) << rel;
        EXPECT_EQ(x.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    }
}

TEST(Safety, TheListingShowsNamesATerminalCannotActOn)
{
    TempDir tmp;
    make_archive(tmp / "a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"clear\x1b[2J\nscreen.txt", 'f', 0644, "x"}});
    Outcome list = run_zorvik({uri(tmp / "a.tar")});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("clear\\x1b[2J\\nscreen.txt\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
}

TEST(Safety, NewcHardLinksKeepTheirSharedData)
{
    TempDir tmp;
    make_newc_links(tmp / "links.cpio");
    Outcome x = run_zorvik({uri(tmp / "links.cpio"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    struct stat first, last;
    ASSERT_EQ(stat((tmp / "out/set/first").c_str(), &first), 0);
    ASSERT_EQ(stat((tmp / "out/set/last").c_str(), &last), 0);
    EXPECT_EQ(first.st_ino, last.st_ino);
    EXPECT_EQ(first.st_nlink, 3u);
    for (const char *name : {"first", "second", "last"})
        EXPECT_EQ(read_file(tmp / "out/set/" + name), "shared by three names") << name;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Paths longer than the kernel takes in one call (PATH_MAX, 4,096 bytes), and trees far deeper than
// the folders a walk keeps open (64): every pass over them (making, checking, putting in place,
// giving modes, removing after a failure) takes one step a folder, so 10,000 levels cost what
// bsdtar pays.
TEST(Safety, DeepPathsAreExtractedAndAFailedRunRemovesThemToo)
{
    const struct {
        int levels;
        size_t name_length;
    } depths[] = {{80, 59}, {10000, 1}};
    for (const auto &depth : depths) {
        std::string deep;
        for (int i = 0; i < depth.levels; ++i)
            deep += std::string(depth.name_length, char('a' + i % 26)) + "/";
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(std::to_string(depth.levels) + (damaged ? " levels, damaged" : " levels, whole"));
            // On a disk that discards what is freed, every folder removed waits for the device:
            // 10,000 of them take half a minute there, and no time at all in memory.
            TempDir tmp("/dev/shm");
            std::vector<Entry> entries = {{deep + "bottom.txt", 'f', 0644, "at the bottom"},
                                          {deep.substr(0, deep.size() / 2), 'd', 0500},
                                          {"d/", 'd', 0500}};
            if (damaged)
                entries.push_back({"z/big", 'f', 0644, std::string(300000, 'z')});
            make_archive(tmp / "deep.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
            if (damaged) {
                const std::string data = read_file(tmp / "deep.tar");
                write_file(tmp / "deep.tar", data.substr(0, data.size() - 200000));
            }
            const std::string dest = tmp / "out";
            Outcome x = run_zorvik_unprivileged({uri(tmp / "deep.tar"), "--extract-to=" + uri(dest)});
            if (damaged) {
                EXPECT_EQ(x.status, 1) << x.err;
                EXPECT_FALSE(exists(dest)) << ::testing::PrintToString(list_dir(dest));
                continue;
            }
            EXPECT_EQ(x.status, 0) << x.err;
            Outcome found = run_command({"find", dest, "-name", "bottom.txt"});
            EXPECT_EQ(found.out, dest + "/" + deep + "bottom.txt\n");
            // The folder halfway down got its mode, which closes it to its own user, once in place.
            Outcome closed = run_command({"find", dest, "-perm", "0500", "-printf", "%d\n"});
            std::vector<std::string> levels = split_lines(closed.out);
            std::sort(levels.begin(), levels.end());
            EXPECT_EQ(levels, (std::vector<std::string>{"1", std::to_string(depth.levels / 2)}))
                << closed.err;
            // And back into an archive, which holds every folder on the way.
            const std::string top = deep.substr(0, deep.find('/'));
            Outcome again = run_zorvik({uri(dest + "/" + top), "--add-to", uri(tmp / "again.tar")});
            ASSERT_EQ(again.status, 0) << again.err;
            const std::vector<std::string> names = archive_names(tmp / "again.tar");
            ASSERT_EQ(names.size(), size_t(depth.levels) + 1);
            EXPECT_EQ(names.back(), deep + "bottom.txt");
        }
    }
}

} // namespace
} // namespace zorvik::test
