#include "common/trace.hpp"

#include <cstdarg>
#include <cstdio>

void zv::trace(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}
