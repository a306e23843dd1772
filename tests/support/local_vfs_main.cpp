// main() of the tests whose file doubles carry trash:// and sftp:// URIs: what GIO makes of those must
// not depend on whether a session bus (and with it gvfs) happens to be reachable, so local VFS only,
// as on a machine without a desktop session.
#include <glib.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    g_setenv("GIO_USE_VFS", "local", TRUE);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
