// The open form without a display: every archive given is listed, each under its name when there
// are several, and one that cannot be read does not hide the others.
#include <archive.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

TEST(Open, EveryArchiveGivenIsListedAndABadOneDoesNotHideTheOthers)
{
    TempDir tmp;
    make_archive(tmp / "one.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{.name = "x.txt", .data = "x"}});
    make_archive(tmp / "two.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{.name = "dir/y.txt", .data = "yy"}});
    write_file(tmp / "bad.zip", std::string(3000, 'x'));

    struct Case {
        std::vector<std::string> archives;
        int status;
        std::vector<std::string> shown; // in this order
        std::vector<std::string> absent;
    } cases[] = {
        {{"one.zip"}, 0, {"x.txt"}, {"one.zip:"}},
        {{"one.zip", "two.tar"}, 0, {tmp / "one.zip:", "x.txt", tmp / "two.tar:", "dir/y.txt"}, {}},
        {{"bad.zip", "two.tar"}, 1, {"dir/y.txt"}, {"bad.zip:"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        for (const auto &a : c.archives)
            args.push_back(uri(tmp / a));
        Outcome r = run_zorvik(args);
        EXPECT_EQ(r.status, c.status) << c.archives.back() << r.err;
        size_t at = 0;
        for (const auto &s : c.shown) {
            size_t found = r.out.find(s, at);
            EXPECT_NE(found, std::string::npos) << s << " not in order in:\n" << r.out;
            if (found != std::string::npos)
                at = found + s.size();
        }
        for (const auto &s : c.absent)
            EXPECT_EQ(r.out.find(s), std::string::npos) << s << " in:\n" << r.out;
    }
}

} // namespace
} // namespace zorvik::test
