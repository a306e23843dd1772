// The command lines exactly as the module's handlers start them (after the shell-style split), and
// the ones that are none of the four forms.
#include <gtest/gtest.h>

#include "zorvik/cli/command_line.hpp"

namespace zorvik {
namespace {

const std::string U1 = "file:///home/user/docs/report.txt";
const std::string U2 = "file:///home/user/docs/notes.txt";
const std::string A1 = "file:///home/user/docs/photos.zip";
const std::string A2 = "file:///home/user/docs/music.tar.gz";

// Whatever stands before "--add-to" is an input and the one argument after it is the archive; both
// come back as given, with the URI neither decoded nor turned into a path.
TEST(CommandLine, AddToFormsOfTheAddHandlers)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inputs;
        std::string archive;
    } cases[] = {
        {{U1, "--add-to", U1 + ".zip"}, {U1}, U1 + ".zip"},
        {{U1, U2, "--add-to", "file:///home/user/docs/docs.7z"}, {U1, U2}, "file:///home/user/docs/docs.7z"},
        {{U1, "--add-to", U1 + ".rar"}, {U1}, U1 + ".rar"},
        // A file whose URI holds a quote arrives as one argument.
        {{"file:///home/user/it's.txt", "--add-to", "file:///home/user/it's.txt.zip"},
         {"file:///home/user/it's.txt"},
         "file:///home/user/it's.txt.zip"},
    };
    for (const Case &c : cases) {
        // The pointer below points into this result, so the result has to stay a named variable
        // for as long as the fields are read.
        auto request = parse_command_line(c.args);
        auto *add = std::get_if<AddToRequest>(&request);
        // A null pointer means that another form was recognised. ASSERT leaves the whole test
        // here, before the pointer is used, so the cases after a failing one do not run.
        ASSERT_NE(add, nullptr) << c.args[0];
        EXPECT_EQ(add->inputs, c.inputs);
        EXPECT_EQ(add->archive, c.archive);
    }
}

TEST(CommandLine, AddDialogForm)
{
    // The order is the reverse of "--add-to": the inputs follow "--add", and the folder is what is
    // left of its switch after the "=".
    auto request = parse_command_line({"--default-dir=file:///home/user/docs", "--add", U1, U2});
    auto *add = std::get_if<AddDialogRequest>(&request);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->default_dir, "file:///home/user/docs");
    EXPECT_EQ(add->inputs, (std::vector<std::string>{U1, U2}));
}

// An empty "--extract-to=" settles nothing: the archives before it wait for the next destination
// that is not empty. In the last case A1 has /tmp/a at once and keeps it, while A2 meets an empty
// one, waits together with U1, and both get /tmp/c.
TEST(CommandLine, ExtractFormsGiveEveryArchiveTheLastDestination)
{
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<std::string> args;
        Items items;
    } cases[] = {
        // Extract Here, one and two archives.
        {{A1, "--extract-to=file:///home/user/docs"}, {{A1, "file:///home/user/docs"}}},
        {{A1, "--extract-to=", A2, "--extract-to=file:///home/user/docs"},
         {{A1, "file:///home/user/docs"}, {A2, "file:///home/user/docs"}}},
        // Extract To, with and without a folder name.
        {{A1, "--extract-to=file:///home/user/docs/photos"}, {{A1, "file:///home/user/docs/photos"}}},
        {{A1, "--extract-to=file:///home/user/docs/"}, {{A1, "file:///home/user/docs/"}}},
        // Several archives before one destination, and destinations of their own.
        {{A1, A2, "--extract-to=/tmp/x"}, {{A1, "/tmp/x"}, {A2, "/tmp/x"}}},
        {{A1, "--extract-to=/tmp/a", A2, "--extract-to=", U1, "--extract-to=/tmp/c"},
         {{A1, "/tmp/a"}, {A2, "/tmp/c"}, {U1, "/tmp/c"}}},
    };
    for (const Case &c : cases) {
        auto request = parse_command_line(c.args);
        auto *x = std::get_if<ExtractRequest>(&request);
        ASSERT_NE(x, nullptr) << c.args.back();
        Items got;
        // Copied into plain pairs, which compare with == and can be printed on a failure; the
        // order of the archives counts too.
        for (auto &item : x->items)
            got.emplace_back(item.archive, item.destination);
        EXPECT_EQ(got, c.items) << c.args.back();
    }
}

TEST(CommandLine, OpenFormTakesEveryArchiveGiven)
{
    // Each case is also its own expected result: without a switch, the arguments come back
    // unchanged and in order.
    const std::vector<std::vector<std::string>> cases = {{A1}, {A1, A2}};
    for (const auto &args : cases) {
        auto request = parse_command_line(args);
        auto *open = std::get_if<OpenRequest>(&request);
        ASSERT_NE(open, nullptr) << ::testing::PrintToString(args);
        EXPECT_EQ(open->archives, args);
    }
}

TEST(CommandLine, AnythingElseIsAUsageError)
{
    // An empty destination is refused only when none follows: {A1, "--extract-to="} fails here,
    // though the same two arguments begin a valid line above. Likewise an archive after the last
    // destination is left without one.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {U1, "--add-to"},
        {"--add-to", U1 + ".zip"},
        {U1, "--add-to", "a.zip", U2},
        {U1, "--add-to", ""},
        {"--extract-to=/tmp"},
        {A1, "--extract-to="},
        {A1, "--extract-to=/tmp", A2},
        {A1, "--extract-to=/tmp", "--add-to", "x.zip"},
        {"--default-dir=/tmp", U1},
        {"--add"},
        {A1, "--bogus"},
        {A1, "-x"},
    };
    // Returning any request, or throwing an unrelated type, fails the case; EXPECT lets the
    // remaining ones run.
    for (const auto &args : cases)
        EXPECT_THROW(parse_command_line(args), UsageError) << ::testing::PrintToString(args);
}

} // namespace
} // namespace zorvik
