// The " (n)" names of a conflict, handed out so that many copies of one name cost one probe each:
// probing from " (2)" every time made n copies of a name cost n²/2 probes.
#pragma once

#include <string>
#include <unordered_map>

namespace zorvik {

class Numbering {
public:
    // The first number worth trying for `base` in the folder `where`: every lower one was taken the
    // last time this folder and name were asked for.
    int first(const std::string &where, const std::string &base) const;
    // `n` is now taken for `base` in `where`.
    void taken(const std::string &where, const std::string &base, int n);

private:
    static std::string key(const std::string &where, const std::string &base);
    std::unordered_map<std::string, int> next_;
};

} // namespace zorvik
