// The argument vectors that the archive manager must receive, written out once from the values a
// selection stands for. Both test programs compare against these.
#pragma once

#include <string>
#include <vector>

#include "actions/actions.hpp"

namespace zv::test {

using Action = zv::ActionId;

inline const char *action_name(Action action)
{
    return zv::action(action).name;
}

inline std::vector<Action> all_actions()
{
    std::vector<Action> ids;
    for (const zv::Action &entry : zv::actions)
        ids.push_back(entry.id);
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
    }
    return argv;
}

} // namespace zv::test
