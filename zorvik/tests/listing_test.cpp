// Which entries a selection in the archive window stands for.
#include <gtest/gtest.h>

#include "zorvik/engine/listing.hpp"
#include "zorvik/infra/paths.hpp"

namespace zorvik {
namespace {

// Matching goes by whole path parts: "notes" covers "notes/day1.txt" but not "notes-old/day1.txt",
// and a selected file does not cover the folder that holds it.
TEST(Selection, FoldersHoldWhatIsUnderThemAndNothingThatOnlySharesTheirPrefix)
{
    // An empty list stands for every entry, whereas a list whose only name has no parts, such as
    // "./", matches none.
    struct Case {
        std::vector<std::string> selection;
        const char *entry;
        bool in;
    } cases[] = {
        {{}, "anything/at/all.txt", true},
        {{"notes"}, "notes/", true},
        {{"notes"}, "notes/day1.txt", true},
        {{"notes"}, "./notes//deep/x", true},
        {{"notes"}, "notes-old/day1.txt", false},
        {{"notes"}, "note", false},
        {{"notes/day1.txt"}, "notes/", false},
        {{"notes/day1.txt"}, "notes/day1.txt", true},
        {{"./notes/"}, "notes/day2.txt", true},
        {{"a.txt", "notes"}, "notes/x", true},
        {{"a.txt", "notes"}, "b.txt", false},
        // A selection that names nothing selects nothing, not the whole archive.
        {{"./"}, "a.txt", false},
        {{""}, "a.txt", false},
    };
    // The message prints the selection and the entry because all cases share this one check.
    for (const Case &c : cases)
        EXPECT_EQ(in_selection(c.selection, c.entry), c.in)
            << ::testing::PrintToString(c.selection) << " / " << c.entry;
}

// Unlike sanitize_entry_path, which refuses climbing and absolute names, entry_parts keeps ".." as
// a part and drops a leading slash, so its result does not tell whether an entry may be written.
TEST(Selection, EntryPartsAsTheTreeShowsThem)
{
    struct Case {
        const char *name;
        std::vector<std::string> parts;
    } cases[] = {
        {"a/b/c.txt", {"a", "b", "c.txt"}},
        {"./a//b/", {"a", "b"}},
        {"/abs/x", {"abs", "x"}},
        {"../up", {"..", "up"}},
        {"", {}},
        {"./", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entry_parts(c.name), c.parts) << c.name;
}

} // namespace
} // namespace zorvik
