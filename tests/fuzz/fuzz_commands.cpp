// Arbitrary file and folder names through every command: each selected file's URI must reach the
// archive manager as one identical argument, every joined archive or destination must still be a
// URI naming exactly the intended file, and the trace's text of the command must split back into
// exactly its arguments.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "actions/commands.hpp"
#include "common/own.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/support/fake_file.h"

namespace {

// Builds two local files in one folder from the input and runs each command builder on the second
// file alone and then on both. split_argv turns a command's text back into arguments, and the
// checks compare these with the URIs noted while the files were made. Names pass through
// without_slashes first, so that each stays a single path segment; the paths expected later are
// joined from the same cleaned names.
std::string without_slashes(std::string name)
{
    for (char &c : name)
        if (c == '/')
            c = '_';
    // An empty name would leave a URI that names the folder itself.
    return name.empty() ? std::string("x") : name;
}

std::vector<std::string> split_argv(const std::optional<zv::Command> &command)
{
    // A builder that yields no command counts as a failure, since every selection here has at
    // least one local file.
    if (!command)
        abort();
    int argc = 0;
    char **argv = nullptr;
    if (!g_shell_parse_argv(command->text().c_str(), &argc, &argv, nullptr))
        abort();
    std::vector<std::string> out(argv, argv + argc);
    g_strfreev(argv);
    if (out != command->argv())
        abort();
    return out;
}

// Aborts in every build, where assert would vanish under NDEBUG.
void expect(bool condition)
{
    if (!condition)
        abort();
}

// Every URI here must name a local path.
std::string path_of_uri(const std::string &uri)
{
    std::string path = zv::test::path_of_uri(uri);
    expect(!path.empty());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto parts = zv::fuzz::split(data, size, 4);
    const std::string folder = without_slashes(parts[0]);
    const std::string dir = "/tmp/" + folder;
    const std::string x = without_slashes(parts[3]);

    GList *files = nullptr;
    std::vector<std::string> uris;
    // Runs backwards because both lists grow at the front: the order ends as parts[1], parts[2].
    for (int i = 2; i >= 1; --i) {
        auto values = zv::test::local_file(dir, without_slashes(parts[i]), "application/zip");
        uris.insert(uris.begin(), values.uri);
        files = g_list_prepend(files, zv::test::fake_file_new(values));
    }

    // files->next is the tail of the same list, so it selects the second file without a copy and
    // must not be freed by itself.
    for (GList *selection : {files->next, files}) {
        const size_t n = selection == files ? 2 : 1;
        const std::vector<std::string> selected(uris.end() - long(n), uris.end());
        const std::string first_path = path_of_uri(selected[0]);
        // With folder d and files a and b, b alone gives /tmp/d/b.zip and both give /tmp/d/d.zip.
        const std::string named_after = n == 1 ? first_path : dir + "/" + folder;

        using AddTo = zv::command_builder;
        for (auto [build, extension] : {std::pair<AddTo, const char *>{zv::add_zip_command, ".zip"},
                                        std::pair<AddTo, const char *>{zv::add_rar_command, ".rar"},
                                        std::pair<AddTo, const char *>{zv::add_7z_command, ".7z"}}) {
            const auto argv = split_argv(build(selection, x.c_str()));
            // Program, n URIs, option, archive: n + 3 arguments.
            expect(argv.size() == n + 3 && argv[0] == "zorvik" && argv[n + 1] == "--add-to");
            for (size_t i = 0; i < n; ++i)
                expect(argv[1 + i] == selected[i]);
            expect(path_of_uri(argv[n + 2]) == named_after + extension);
        }

        const auto normal = split_argv(zv::add_normal_command(selection, x.c_str()));
        expect(normal.size() == n + 3 && normal[2] == "--add");
        expect(path_of_uri(normal[1].substr(std::string("--default-dir=").size())) == dir);
        for (size_t i = 0; i < n; ++i)
            expect(normal[3 + i] == selected[i]);

        const auto open = split_argv(zv::extract_open_command(selection, x.c_str()));
        expect(open.size() == 2 && open[1] == selected[0]);

        for (bool here : {false, true}) {
            const auto argv = split_argv(here ? zv::extract_current_command(selection, x.c_str())
                                              : zv::extract_name_command(selection, x.c_str()));
            // Each URI is followed by its own option, bare except for the last: two files give
            // five arguments, with the destination only in argv[4].
            expect(argv.size() == 1 + 2 * n);
            for (size_t i = 0; i < n; ++i) {
                expect(argv[1 + 2 * i] == selected[i]);
                if (i + 1 < n)
                    expect(argv[2 + 2 * i] == "--extract-to=");
            }
            const std::string option = "--extract-to=";
            const std::string &last = argv.back();
            expect(last.compare(0, option.size(), option) == 0);
            expect(path_of_uri(last.substr(option.size())) == (here ? dir : dir + "/" + x));
        }
    }
    nemo_file_info_list_free(files);
    return 0;
}
