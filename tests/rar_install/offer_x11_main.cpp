// main() of the install offer's tests on a real display.
#include "tests/rar_install/stand_in.hpp"
#include "tests/support/gtk_test_main.hpp"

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
    return zv::test::run_gtk_tests(argc, argv);
}
