#include "zorvik/engine/numbering.hpp"

namespace zorvik {

std::string Numbering::key(const std::string &where, const std::string &base)
{
    // A NUL is in no file name, so no two pairs give one key.
    std::string k = where;
    k += '\0';
    k += base;
    return k;
}

int Numbering::first(const std::string &where, const std::string &base) const
{
    auto found = next_.find(key(where, base));
    return found == next_.end() ? 2 : found->second;
}

void Numbering::taken(const std::string &where, const std::string &base, int n)
{
    int &next = next_[key(where, base)];
    if (n + 1 > next)
        next = n + 1;
}

} // namespace zorvik
