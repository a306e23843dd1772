// Sentences from the catalogue get their names and numbers without printf, so that a wrong
// catalogue shows a wrong sentence instead of reading memory, and a name cannot drive a terminal.
#include <gtest/gtest.h>

#include "zorvik/infra/messages.hpp"

namespace zorvik {
namespace {

TEST(Say, TheValuesGoWhereTheCatalogueSaysAndNothingElseIsRead)
{
    struct Case {
        const char *sentence;
        std::string shown;
    } cases[] = {
        {"\"%s\" in \"%s\" was not extracted: %s.",
         "\"a.txt\" in \"t.zip\" was not extracted: it is a socket."},
        // A language that needs another order numbers the values.
        {"%2$s 中的“%1$s”未解压：%3$s。", "t.zip 中的“a.txt”未解压：it is a socket。"},
        {"%3$s / %1$s / %1$s", "it is a socket / a.txt / a.txt"},
        {"100%% of %s", "100% of a.txt"},
        // A catalogue's mistakes show as mistakes: nothing is read for them, nothing is lost.
        {"%s %s %s %s", "a.txt t.zip it is a socket %s"},
        {"%4$s and %0$s", "%4$s and %0$s"},
        {"%n%x%5s%", "%n%x%5s%"},
        {"no value at all", "no value at all"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(say(c.sentence, "a.txt", std::string("t.zip"), std::string_view("it is a socket")), c.shown)
            << c.sentence;
}

TEST(Say, NumbersAndNamesThatLookLikeFormats)
{
    EXPECT_EQ(say("exit status %d", 3), "exit status 3");
    EXPECT_EQ(say("%1$s of %2$s, %3$d of %4$d", "120 MB", "540 MB", 2, 5), "120 MB of 540 MB, 2 of 5");
    // A name is never read as a format, and cannot move the terminal's cursor or break the line.
    EXPECT_EQ(say("\"%s\"", "%s%n%d"), "\"%s%n%d\"");
    EXPECT_EQ(say("\"%s\" was made.", "a\nb\x1b[2J.zip"), "\"a\\nb\\x1b[2J.zip\" was made.");
}

} // namespace
} // namespace zorvik
