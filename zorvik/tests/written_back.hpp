// What a unit test wrote into a tmpfile(), read back from its start; the file is closed.
#pragma once

#include <cstdio>
#include <string>

namespace zorvik {

inline std::string written_back(FILE *f)
{
    std::string all;
    rewind(f);
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        all.append(buf, n);
    fclose(f);
    return all;
}

} // namespace zorvik
