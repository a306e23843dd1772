// The argument vectors that the archive manager must receive, written out once from the values a
// selection stands for. Both test programs compare against these.
#pragma once

#include <string>
#include <vector>

#include "menu/menu_items.hpp"

namespace zv::test {

// The menu items that start the archive manager, by their rows.
using Action = zv::item::Id;

inline const char *action_name(Action action)
{
    return zv::menu_items[action].name;
}

inline const zv::Launch &launch_of(Action action)
{
    return zv::menu_items[action].launch;
}

inline std::vector<Action> all_actions()
{
    std::vector<Action> ids;
    for (std::size_t i = 0; i < zv::item::count; ++i)
        if (zv::menu_items[i].activation == zv::Activation::start_zorvik)
            ids.push_back(zv::item::Id(i));
    return ids;
}

// What a selection means to the archive manager.
struct Expect {
    std::vector<std::string> uris; // every selected file's URI, in order
    std::string dir;               // the default folder of "add" (D)
    std::string archive;           // the archive's URI without its extension ("D/N", or U1 for one file)
    std::string parent;            // the folder that "Extract Here" extracts into (P)
    std::string extract_to;        // the folder that "Extract To" extracts into (P/X)
};

inline std::vector<std::string> expected_argv(Action action, const Expect &e)
{
    std::vector<std::string> argv{"zorvik"};
    auto add_to = [&](const char *extension) {
        argv.insert(argv.end(), e.uris.begin(), e.uris.end());
        argv.push_back("--add-to");
        argv.push_back(e.archive + extension);
    };
    // Every archive is followed by the option; the earlier ones carry an empty value.
    auto extract_to = [&](const std::string &destination) {
        for (size_t i = 0; i < e.uris.size(); ++i) {
            argv.push_back(e.uris[i]);
            argv.push_back(i + 1 < e.uris.size() ? "--extract-to=" : "--extract-to=" + destination);
        }
    };
    switch (action) {
    case Action::add_7z: add_to(".7z"); break;
    case Action::add_rar: add_to(".rar"); break;
    case Action::add_zip: add_to(".zip"); break;
    case Action::add_normal:
        argv.push_back("--default-dir=" + e.dir);
        argv.push_back("--add");
        argv.insert(argv.end(), e.uris.begin(), e.uris.end());
        break;
    case Action::extract_open: argv.push_back(e.uris.front()); break;
    case Action::extract_name: extract_to(e.extract_to); break;
    case Action::extract_current: extract_to(e.parent); break;
    default: break;
    }
    return argv;
}

} // namespace zv::test
