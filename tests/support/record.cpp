/*
 * Parses a file of NUL-terminated fields into argument vectors, and lets a recording program be
 * found first by changing the process environment. Programs started after the constructor has run
 * inherit the new PATH and ZV_RECORD_FILE and append to the file; wait_for_records polls that
 * file, parsing it whole again each round until enough records are complete.
 */
#include "tests/support/record.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/own.hpp"

#ifndef ZV_RECORDER_DIR
#error "ZV_RECORDER_DIR must name the folder of the recording zorvik"
#endif

namespace zv::test {

std::vector<Argv> read_records(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Argv> records;
    size_t pos = 0;
    // A field counts only once its closing NUL is there. The fields "2", "zorvik" and "x", each
    // closed, give one record of two arguments; without the last NUL they give none.
    auto next_field = [&](std::string &out) {
        const size_t end = data.find('\0', pos);
        if (end == std::string::npos)
            return false;
        out.assign(data, pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string field;
    while (next_field(field)) {
        const long argc = std::strtol(field.c_str(), nullptr, 10);
        Argv argv;
        for (long i = 0; i < argc; ++i) {
            if (!next_field(field))
                return records; // a record still being written
            argv.push_back(field);
        }
        records.push_back(std::move(argv));
    }
    return records;
}

std::vector<Argv> wait_for_records(const std::string &path, size_t count, int timeout_ms)
{
    // The clock counts microseconds: 10000 ms becomes 10,000,000, multiplied as gint64 so that a
    // long timeout cannot overflow int.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    auto records = read_records(path);
    while (records.size() < count && g_get_monotonic_time() < deadline) {
        // Children started asynchronously are reaped from the main context; let it run.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_usleep(5000);
        records = read_records(path);
    }
    return records;
}

RecordingZorvik::RecordingZorvik()
{
    zv::gstr dir(g_dir_make_tmp("zv-record-XXXXXX", nullptr));
    dir_ = dir ? dir.get() : "/tmp";
    path_ = dir_ + "/record";
    const char *old_path = g_getenv("PATH");
    old_path_env_ = old_path ? old_path : "";
    std::string path_env = std::string(ZV_RECORDER_DIR) + ":" + old_path_env_;
    g_setenv("PATH", path_env.c_str(), TRUE);
    g_setenv("ZV_RECORD_FILE", path_.c_str(), TRUE);
}

RecordingZorvik::~RecordingZorvik()
{
    g_setenv("PATH", old_path_env_.c_str(), TRUE);
    g_unsetenv("ZV_RECORD_FILE");
    // g_rmdir removes only an empty folder, so the record file has to go first.
    g_unlink(path_.c_str());
    g_rmdir(dir_.c_str());
}

} // namespace zv::test
