// The zip writer's zip64 records, where real trees would need gigabytes to reach them: more than
// 65,535 entries, offsets past 4 GiB (the archive written after a hole of that size), and an
// entry larger than 4 GiB (of zeros, which deflate to almost nothing). Other programs must read
// each such archive and find every entry with its size.
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/engine/zip_writer.hpp"

namespace zorvik::test {
namespace {

constexpr uint64_t past_4g = (uint64_t(1) << 32) + (3 << 20) + 5;

struct File {
    std::string name;
    uint64_t size;
};

// Writes `count` small files "d/fNNNNN" (their names as content), then `extra`, of zeros.
void write_zip(const std::string &path, off_t start, size_t count, const std::vector<File> &extra)
{
    unique_fd fd = adopt_fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(lseek(fd_of(fd), start, SEEK_SET), start);
    FILE *spool = tmpfile();
    ASSERT_NE(spool, nullptr);
    Job job;
    {
        ZipWriter zip(fd_of(fd), fileno(spool), "test.zip", 2, job);
        archive_entry_ptr e(archive_entry_new());
        char name[32];
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "d/f%05zu", i);
            archive_entry_clear(e.get());
            archive_entry_set_pathname(e.get(), name);
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            archive_entry_set_size(e.get(), la_int64_t(std::strlen(name)));
            archive_entry_set_mtime(e.get(), 1700000000, 0);
            zip.header(e.get());
            zip.data(name, std::strlen(name));
        }
        const std::vector<char> zeros(4 << 20);
        for (const File &f : extra) {
            archive_entry_clear(e.get());
            archive_entry_set_pathname(e.get(), f.name.c_str());
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0600);
            archive_entry_set_size(e.get(), la_int64_t(f.size));
            zip.header(e.get());
            for (uint64_t left = f.size; left > 0;) {
                const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
                zip.data(zeros.data(), n);
                left -= n;
            }
        }
        zip.close();
    }
    fclose(spool);
}

// Python's zipfile, which reads only the central directory and the zip64 records: every name
// with its size, and the content of the small ones.
std::string python_check(size_t count, const std::vector<File> &extra)
{
    std::string sizes;
    for (const File &f : extra)
        sizes += "('" + f.name + "', " + std::to_string(f.size) + "), ";
    return "import sys, zipfile\n"
           "z = zipfile.ZipFile(sys.argv[1])\n"
           "infos = z.infolist()\n"
           "count = " +
        std::to_string(count) +
        "\n"
        "assert len(infos) == count + " +
        std::to_string(extra.size()) +
        ", len(infos)\n"
        "for i in range(0, count, 997):\n"
        "    name = 'd/f%05d' % i\n"
        "    assert z.read(name) == name.encode(), name\n"
        "for name, size in [" +
        sizes +
        "]:\n"
        "    assert z.getinfo(name).file_size == size, (name, z.getinfo(name).file_size)\n";
}

TEST(ZipWriterRoundTrip, Zip64WhereTheCountTheOffsetsOrASizeNeedIt)
{
    struct Case {
        const char *what;
        off_t start;
        size_t count;
        std::vector<File> extra;
        // Whether every entry is inflated and checked: not the 4 GiB of zeros, a minute for unzip
        // on two cores.
        bool test_all;
        // 7zz does not look for an archive after leading data.
        bool seven_zip;
    } cases[] = {
        {"70,000 entries after a hole of 4 GiB", off_t(past_4g), 70000, {}, true, false},
        {"70,000 entries", 0, 70000, {}, true, true},
        {"an entry larger than 4 GiB, then more",
         0,
         3,
         {{"huge.bin", past_4g}, {"after.bin", 10}},
         false,
         false},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        const std::string zip = tmp / "test.zip";
        write_zip(zip, c.start, c.count, c.extra);
        Outcome py = run_command({"/usr/bin/python3", "-c", python_check(c.count, c.extra), zip});
        EXPECT_EQ(py.status, 0) << c.what << ":\n" << py.err;
        // bsdtar reads the central directory; reading the archive as a stream, it has only the
        // local headers, whose sizes were filled in afterwards.
        for (const char *how : {"bsdtar -tvf \"$1\"", "bsdtar -tvf - < \"$1\""}) {
            Outcome listed = run_command({"sh", "-c", how, "sh", zip});
            EXPECT_EQ(listed.status, 0) << c.what << ", " << how << ":\n" << listed.err;
            for (const File &f : c.extra) {
                // The size is a column of its own, between spaces. Built by appending: gcc 12 at -O3
                // takes " " + a temporary string for an overlapping copy (-Wrestrict).
                std::string column = " ";
                column += std::to_string(f.size);
                column += ' ';
                EXPECT_NE(listed.out.find(column), std::string::npos)
                    << c.what << ", " << how << ": " << f.name << " in\n"
                    << listed.out;
            }
        }
        if (c.test_all) {
            // Each inflates and checks every entry.
            const std::string seven = seven_zip();
            for (std::vector<std::string> test : {std::vector<std::string>{"unzip", "-tq"}, {seven, "t"}}) {
                if (!c.seven_zip && test[0] == seven)
                    continue;
                test.push_back(zip);
                Outcome r = run_command(test);
                EXPECT_EQ(r.status, 0) << c.what << ", " << test[0] << ":\n" << r.out << r.err;
            }
        }
        unlink(zip.c_str());
    }
}

} // namespace
} // namespace zorvik::test
