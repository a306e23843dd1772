// Sentences from the catalogue get their name without printf, so that a wrong catalogue shows a
// wrong sentence instead of reading memory.
#include <gtest/gtest.h>

#include "zorvik/i18n.hpp"

namespace zorvik {
namespace {

TEST(Sentence, TheNameGoesWhereTheCatalogueSaysAndNothingElseIsRead)
{
    struct Case {
        const char *sentence;
        const char *name;
        const char *shown;
    } cases[] = {
        {"\"%s\" was extracted.", "a.zip", "\"a.zip\" was extracted."},
        {"已解压“%s”。", "照片.zip", "已解压“照片.zip”。"},
        {"%s", "%s%n%d", "%s%n%d"},               // a name is never read as a format
        {"%d files in %s", "x", "%d files in x"}, // a wrong catalogue shows its mistake
        {"no name at all", "x", "no name at all"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(with_text(c.sentence, c.name), c.shown) << c.sentence;
}

} // namespace
} // namespace zorvik
