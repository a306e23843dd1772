// main() of the install offer's tests on a real display.
#include <cstdio>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/rar_install/stand_in.hpp"

#ifndef ZV_RECORDER
#error "ZV_RECORDER must name the recording program"
#endif

// GTK's code is not instrumented, so AddressSanitizer cannot see it read a freed object; scribbling
// over freed memory makes such a read fail loudly instead. Inert in a build without the sanitizer.
extern "C" const char *__asan_default_options()
{
    return "max_free_fill_size=65536:free_fill_byte=255";
}

int main(int argc, char **argv)
{
    // Before GTK starts its threads: a mount namespace is entered by a single-threaded process only.
    zv::test::prepare_script_stand_in(ZV_RECORDER);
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
