// A cancel while the work runs on several threads (the compressors' workers, the thread that
// reads an archive ahead, liblzma's decoder threads, 7zz): the job stops, every thread and program
// of it is gone, and nothing of it is left. A paused job can still be cancelled.
#include <archive.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/engine/create.hpp"
#include "zorvik/engine/extract.hpp"

namespace zorvik::test {
namespace {

// Cancels `job` once its work is well under way (a few hundredths of it done, so that 7zz has
// begun too), from another thread, as the window's Cancel button does; pauses it first when
// asked, as its Pause button does.
class Canceller {
public:
    Canceller(Job &job, bool pause_first)
        : thread_([&job, pause_first, this] {
              while (job.fraction() < 0.005 && !quit_.load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (pause_first)
                  job.set_paused(true);
              job.cancel();
          })
    {}
    ~Canceller()
    {
        quit_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST(CancelWhileCompressing, EveryWriterStopsAndTheOldArchiveStaysAsItWas)
{
    struct Case {
        const char *extension;
        bool pause_first;
    } cases[] = {
        {".zip", false},     {".tar.gz", false}, {".tar.xz", true}, {".tar.zst", false},
        {".tar.bz2", false}, {".7z", false},     {".7z", true},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        write_file(tmp / "old.txt", "old");
        const std::string archive = tmp / (std::string("a") + c.extension);
        {
            Job job;
            add_to_archive({tmp / "old.txt"}, archive, job);
        }
        const std::string before = read_file(archive);
        // Zeros without the disk space: much to compress, little to read.
        int fd = open((tmp / "sparse.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(16) << 30), 0);
        close(fd);

        Job job;
        bool cancelled = false;
        {
            Canceller canceller(job, c.pause_first);
            try {
                add_to_archive({tmp / "sparse.bin"}, archive, job);
            } catch (const Cancelled &) {
                cancelled = true;
            }
        }
        EXPECT_TRUE(cancelled) << c.extension;
        EXPECT_EQ(read_file(archive), before) << c.extension;
        EXPECT_EQ(list_dir(tmp.path()),
                  (std::vector<std::string>{std::string("a") + c.extension, "old.txt", "sparse.bin"}))
            << c.extension;
        EXPECT_FALSE(program_running_with(tmp.path())) << c.extension << ": a program still works on it";
    }
}

TEST(CancelWhileExtracting, TheReaderAndTheDecodersStopAndNothingIsLeft)
{
    TempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0755);
    write_file(src + "/first.txt", "first");
    // Bytes that do not compress, which every compressor gets through quickly.
    write_file(src + "/big.txt", noise(4 << 20));
    write_file(src + "/last.txt", "last");
    const struct {
        const char *extension;
        const char *decoder = "libarchive"; // of a 7z
    } cases[] = {{".zip"}, {".7z"}, {".7z", "7zip"}, {".tar.gz"}, {".tar.xz"}, {".tar.zst"}, {".tar.bz2"}};
    for (const auto &c : cases) {
        const std::string extension = std::string(c.extension) + " by " + c.decoder;
        const std::string archive = tmp / (std::string("a") + c.extension);
        if (!exists(archive)) {
            Job job;
            add_to_archive({src + "/first.txt", src + "/big.txt", src + "/last.txt"}, archive, job);
        }
        SevenZipDecoder by(c.decoder);
        const std::string dest = tmp / "dest";
        Job job;
        // Right after the first entry, while the reader decodes ahead.
        job.on_exposed = [&](std::string_view moment, const std::string &) {
            if (moment == "entry extracted")
                job.cancel();
        };
        bool cancelled = false;
        try {
            extract_archives({{archive, dest}}, job);
        } catch (const Cancelled &) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled) << extension;
        EXPECT_FALSE(exists(dest)) << extension << ": " << ::testing::PrintToString(list_dir(dest));
        EXPECT_FALSE(program_running_with(archive)) << extension << ": 7-Zip still decodes it";
    }
}

} // namespace
} // namespace zorvik::test
