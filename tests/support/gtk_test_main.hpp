// The main of a test program on a display: GoogleTest, then GTK on the display the program was
// started on (tests/support/with_xvfb.py gives it a private one).
#pragma once

#include <cstdio>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace zv::test {

inline int run_gtk_tests(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The C locale whatever the caller's: texts read as their message identifiers unless a test
    // chooses a language itself.
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run this under tests/support/with_xvfb.py\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

} // namespace zv::test
