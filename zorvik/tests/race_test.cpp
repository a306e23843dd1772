// Another program changes what the job has just made, at the very moment the job is exposed: a
// helper thread swaps a folder for a link to a sentinel tree outside the destination while the job
// waits at its hook. Whatever the job does next, the sentinel keeps every byte and every mode.
#include <archive.h>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/engine/create.hpp"
#include "zorvik/engine/extract.hpp"

namespace zorvik::test {
namespace {

// A helper thread that does one thing when the job reaches the moment, while the job waits for it.
class Racer {
public:
    explicit Racer(std::function<void()> act) : act_(std::move(act)), thread_([this] { wait_and_act(); }) {}
    ~Racer()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Racer(const Racer &) = delete;
    Racer &operator=(const Racer &) = delete;

    // Called by the job at its hook: the helper acts, once, and the job goes on when it is done.
    void now()
    {
        std::unique_lock lock(mutex_);
        if (done_)
            return;
        go_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return done_; });
    }
    bool acted() const
    {
        std::lock_guard lock(mutex_);
        return acted_;
    }

private:
    void wait_and_act()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return go_ || quit_; });
        if (go_) {
            act_();
            acted_ = true;
        }
        done_ = true;
        cv_.notify_all();
    }

    std::function<void()> act_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool go_ = false, quit_ = false, done_ = false, acted_ = false;
    std::thread thread_;
};

// Files and folders that a write through the swapped link would reach: the same names as the
// archive's entries, and modes of their own.
void make_sentinel(const std::string &dir)
{
    mkdir(dir.c_str(), 0750);
    write_file(dir + "/f", "the user's f", 0640);
    write_file(dir + "/g", "the user's g", 0600);
    mkdir((dir + "/sub").c_str(), 0710);
    write_file(dir + "/sub/h", "the user's h", 0444);
}

// The folder that an extraction into `dest` puts its entries in before they go in place.
std::string work_folder(const std::string &dest)
{
    for (const std::string &name : list_dir(dest))
        if (name.starts_with(".a.tar.zorvik-"))
            return dest + "/" + name + "/work";
    return dest + "/(no hidden folder)";
}

// Swaps `folder` for a link to `sentinel`; the real folder goes to `moved`.
void swap_for_link(const std::string &folder, const std::string &moved, const std::string &sentinel)
{
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0) << folder;
    ASSERT_EQ(symlink(sentinel.c_str(), folder.c_str()), 0) << folder;
}

enum class Ends { cancelled, failed, done };

struct RaceCase {
    const char *what;
    const char *moment;  // the hook where the helper swaps
    const char *trigger; // with this name
    const char *swapped; // this folder, relative to the temporary folder; "*" is the hidden folder
    bool cancel;         // the user cancels right after the swap
    bool damaged;        // the archive ends in damage after the entries below
    Ends ends;
};

TEST(Race, AFolderSwappedForALinkNeverLetsTheJobActOutsideIt)
{
    const RaceCase cases[] = {
        {"cancel after the swap", "entry extracted", "d/sub/h", "dest/*/d", true, false, Ends::cancelled},
        {"damage after the swap", "entry extracted", "d/sub/h", "dest/*/d", false, true, Ends::failed},
        {"folder modes fixed after the swap", "entry extracted", "d/sub/h", "dest/*/d", false, false,
         Ends::failed},
        {"inner folder swapped", "entry extracted", "d/sub/h", "dest/*/d/sub", false, false, Ends::failed},
        {"hidden folder swapped", "entry extracted", "d/sub/h", "dest/*", false, false, Ends::done},
        {"hidden folder swapped, then damage", "entry extracted", "d/sub/h", "dest/*", false, true,
         Ends::failed},
        {"made destination swapped", "destination folder made", "new", "new", false, false, Ends::done},
    };
    for (const RaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string sentinel = tmp / "outside/sentinel";
        mkdir((tmp / "outside").c_str(), 0755);
        make_sentinel(sentinel);
        const Tree before = snapshot(tmp / "outside");

        std::vector<Entry> entries = {
            {"d/", 'd', 0555},     {"d/f", 'f', 0644, "archive f"},     {"d/g", 'f', 0600, "archive g"},
            {"d/sub/", 'd', 0500}, {"d/sub/h", 'f', 0644, "archive h"},
        };
        if (c.damaged)
            entries.push_back({"d/big", 'f', 0644, std::string(300000, 'b')});
        const std::string archive = tmp / "a.tar";
        make_archive(archive, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
        if (c.damaged) {
            const std::string data = read_file(archive);
            write_file(archive, data.substr(0, data.size() - 200000));
        }
        const std::string dest = std::string(c.swapped) == "new" ? tmp / "new/out" : tmp / "dest";

        Job job;
        // The folder that the entries go into before they are put in place.
        auto resolve = [&](std::string rel) {
            if (const size_t star = rel.find('*'); star != std::string::npos)
                rel.replace(star, 1, work_folder(tmp / "dest").substr((tmp / "dest").size() + 1));
            return tmp / rel;
        };
        Racer racer([&] { swap_for_link(resolve(c.swapped), tmp / "moved", sentinel); });
        job.on_exposed = [&](std::string_view moment, const std::string &what) {
            if (moment == c.moment && what == (std::string(c.swapped) == "new" ? tmp / "new" : c.trigger)) {
                racer.now();
                if (c.cancel)
                    job.cancel();
            }
        };
        Ends ended = Ends::done;
        std::vector<std::string> failures;
        try {
            failures = extract_archives({{archive, dest}}, job).failures;
            if (!failures.empty())
                ended = Ends::failed;
        } catch (const Cancelled &) {
            ended = Ends::cancelled;
        }

        EXPECT_TRUE(racer.acted()) << "the hook was never reached";
        EXPECT_EQ(ended, c.ends) << ::testing::PrintToString(failures);
        EXPECT_EQ(snapshot(tmp / "outside"), before) << "the sentinel changed";
        const bool hidden = std::string(c.swapped) == "dest/*";
        if (c.ends == Ends::done) {
            // Made in the folder that was held open, wherever the other program moved it, and put
            // in place from there.
            EXPECT_EQ(read_file(hidden ? tmp / "dest/d/f" : tmp / "moved/out/d/f"), "archive f");
        }
        if (hidden) {
            EXPECT_EQ(list_dir(tmp / "moved"), std::vector<std::string>{})
                << "the hidden folder kept entries";
            if (c.ends == Ends::failed) {
                EXPECT_FALSE(exists(tmp / "dest/d")) << "a failed run left entries";
            }
        }
        if (c.ends == Ends::failed && !c.damaged && !hidden) {
            EXPECT_NE(failures.front().find("changed by another program"), std::string::npos)
                << failures.front();
        }
    }
}

// Extract Here renames the folder the entries went into to the archive's folder: by its name, which
// another program may have given to a link meanwhile.
TEST(Race, AHiddenFolderSwappedBeforeItBecomesTheArchivesFolderIsNotRenamed)
{
    TempDir tmp;
    const std::string sentinel = tmp / "outside/sentinel";
    mkdir((tmp / "outside").c_str(), 0755);
    make_sentinel(sentinel);
    const Tree before = snapshot(tmp / "outside");
    mkdir((tmp / "dest").c_str(), 0755);
    make_archive(tmp / "dest/a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"f", 'f', 0644, "archive f"}, {"g", 'f', 0644, "archive g"}});
    Job job;
    Racer racer([&] { swap_for_link(work_folder(tmp / "dest"), tmp / "moved", sentinel); });
    job.on_exposed = [&](std::string_view moment, const std::string &what) {
        if (moment == "entry extracted" && what == "g")
            racer.now();
    };
    ExtractItem item{tmp / "dest/a.tar", tmp / "dest", {}};
    item.own_folder = true;
    const std::vector<std::string> failures = extract_archives({item}, job).failures;
    EXPECT_TRUE(racer.acted()) << "the hook was never reached";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("changed by another program"), std::string::npos) << failures[0];
    EXPECT_EQ(snapshot(tmp / "outside"), before) << "the sentinel changed";
    EXPECT_FALSE(exists(tmp / "dest/a")) << "the link took the archive's folder's name";
    EXPECT_EQ(list_dir(tmp / "moved"), std::vector<std::string>{}) << "the hidden folder kept entries";
}

// The temporary folder beside an archive, swapped for a link before it is given up: what the link
// leads to stays as it is. A temporary file has no name that could be swapped at all.
TEST(Race, AnAbandonedTemporaryNeverRemovesThroughALink)
{
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        TempDir tmp;
        const std::string sentinel = tmp / "outside/sentinel";
        mkdir((tmp / "outside").c_str(), 0755);
        make_sentinel(sentinel);
        const Tree before = snapshot(tmp / "outside");
        {
            TempBeside temp(tmp / "a.rar", folder);
            if (!folder) {
                EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"outside"});
                continue;
            }
            write_file(temp.path() + "/f", "left by the tool");
            Racer racer([&] { swap_for_link(temp.path(), tmp / "moved", sentinel); });
            racer.now();
        }
        EXPECT_EQ(snapshot(tmp / "outside"), before) << "the sentinel changed";
        EXPECT_FALSE(exists(tmp / "moved/f")) << "what the tool left in the real folder stayed";
    }
}

// A file that another program shortens after it was opened would come out padded with zeros.
TEST(Race, AFileThatShrinksWhileBeingAddedFailsTheAdd)
{
    TempDir tmp;
    write_file(tmp / "grows-and-shrinks.txt", std::string(3 << 20, 'x'));
    write_file(tmp / "old.txt", "old");
    {
        Job first;
        add_to_archive({tmp / "old.txt"}, tmp / "a.tar", first);
    }
    const std::string before = read_file(tmp / "a.tar");
    Job job;
    Racer racer([&] { ASSERT_EQ(truncate((tmp / "grows-and-shrinks.txt").c_str(), 1000), 0); });
    job.on_exposed = [&](std::string_view moment, const std::string &what) {
        if (moment == "file opened" && what == "grows-and-shrinks.txt")
            racer.now();
    };
    try {
        add_to_archive({tmp / "grows-and-shrinks.txt"}, tmp / "a.tar", job);
        ADD_FAILURE() << "the add succeeded";
    } catch (const Failure &f) {
        EXPECT_NE(std::string(f.what()).find("shorter"), std::string::npos) << f.what();
    }
    EXPECT_TRUE(racer.acted());
    EXPECT_EQ(read_file(tmp / "a.tar"), before);
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.tar", "grows-and-shrinks.txt", "old.txt"}));
}

} // namespace
} // namespace zorvik::test
