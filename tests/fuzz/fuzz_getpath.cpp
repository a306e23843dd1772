// GetPath writes at most the source's length plus one byte, and cuts at the last slash.
#include <cstdlib>
#include <cstring>
#include <string>

#include "module/exported.h"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto source = zv::fuzz::split(data, size, 1)[0];
    zv::fuzz::exact_text copy(source);
    zv::fuzz::exact_text destination(std::string(source.size(), 'x'));
    GetPath(copy.ptr, destination.ptr);
    const size_t slash = source.rfind('/');
    const std::string expected = slash == std::string::npos ? source : source.substr(0, slash) + "'";
    if (expected != destination.ptr)
        abort();
    return 0;
}
