#include "tests/rar_install/stand_in.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/own.hpp"
#include "rar_install/offer.hpp"
#include "tests/support/private_mount.hpp"

namespace zv::test {

namespace {

constexpr char script_dir[] = "/usr/share/zorvik/icons";

ScriptStandIn state;
std::string scratch; // the tmpfs's mount point while the script's folder is covered
std::string recorder_path;

bool fail(const std::string &what)
{
    state.why_not = what + ": " + std::strerror(errno);
    return false;
}

// Over an existing script folder a bind mount is enough. Where the folder does not exist, its nearest
// existing ancestor gets an overlay whose writable layer is the scratch tmpfs, and the folder is made
// there.
bool cover_script_dir()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(script_dir, ec)) {
        const std::string icons = scratch + "/icons";
        if (g_mkdir(icons.c_str(), 0755) != 0)
            return fail("mkdir " + icons);
        if (mount(icons.c_str(), script_dir, nullptr, MS_BIND, nullptr) != 0)
            return fail(std::string("bind mount over ") + script_dir);
        return true;
    }
    fs::path base = fs::path(script_dir).parent_path();
    while (!fs::is_directory(base, ec) && base.has_parent_path() && base != base.parent_path())
        base = base.parent_path();
    const std::string upper = scratch + "/upper", work = scratch + "/work";
    if (g_mkdir(upper.c_str(), 0755) != 0 || g_mkdir(work.c_str(), 0755) != 0)
        return fail("mkdir in " + scratch);
    const std::string options = "lowerdir=" + base.string() + ",upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", base.c_str(), "overlay", 0, options.c_str()) != 0)
        return fail("overlay over " + base.string());
    if (g_mkdir_with_parents(script_dir, 0755) != 0)
        return fail(std::string("mkdir ") + script_dir);
    return true;
}

} // namespace

void prepare_script_stand_in(const char *recorder)
{
    recorder_path = recorder;
    if (const std::string why_not = enter_private_mount_namespace(); !why_not.empty()) {
        state.why_not = "no private mount namespace: " + why_not;
        return;
    }
    zv::gstr dir(g_dir_make_tmp("zv-rar-stand-in-XXXXXX", nullptr));
    if (!dir) {
        fail("scratch folder");
        return;
    }
    scratch = dir.get();
    if (mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        fail("tmpfs on " + scratch);
        return;
    }
    const bool covered = cover_script_dir();
    // The mounts over the script's folder keep the tmpfs alive; its mount point can go at once, so
    // that not even an empty folder stays behind when the test dies.
    umount2(scratch.c_str(), MNT_DETACH);
    g_rmdir(scratch.c_str());
    if (!covered)
        return;
    state.record_file = std::string(script_dir) + "/record";
    state.ready = true;
}

const ScriptStandIn &script_stand_in()
{
    return state;
}

// Both act on the script's path only while it is the private one: never on an installed script.
bool place_stand_in_script()
{
    if (!state.ready)
        return false;
    gchar *data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(recorder_path.c_str(), &data, &size, nullptr))
        return false;
    zv::gstr owned(data);
    return g_file_set_contents(zv::rar_install_script, data, gssize(size), nullptr) &&
        chmod(zv::rar_install_script, 0755) == 0;
}

void remove_stand_in_script()
{
    if (state.ready)
        g_unlink(zv::rar_install_script);
}

} // namespace zv::test
