// Stand-in for the archive manager in tests: appends the argument vector of every start to the file
// named by ZV_RECORD_FILE and exits 0. One record: decimal argc, NUL, then each argument and a NUL.
// The record goes out in one write on an O_APPEND descriptor, so concurrent starts never interleave.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *path = std::getenv("ZV_RECORD_FILE");
    if (path == nullptr || *path == '\0')
        return 0;
    std::string record = std::to_string(argc);
    record.push_back('\0');
    for (int i = 0; i < argc; ++i) {
        record.append(argv[i]);
        record.push_back('\0');
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 2;
    const ssize_t written = write(fd, record.data(), record.size());
    close(fd);
    return written == static_cast<ssize_t>(record.size()) ? 0 : 2;
}
