// 7zz, the program of Debian's "7zip" package, for what libarchive cannot do. It is started with an
// argument vector (never a shell), a fixed environment and working folder, and its options ahead
// of "--", so that no archive or file name can become an option, a wildcard or a list file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik::sevenzip {

// The Debian package that holds the program, for the messages that say what to install.
inline constexpr const char package[] = "7zip";

// Where the program is (7zz, or the 7z of the same package, looked up on PATH), or nothing when
// it is not installed.
std::optional<std::string> find_program();

// The options that every run takes before its command's own: no wildcards in names, no progress
// or messages on standard output, errors on standard error, names in UTF-8.
const std::vector<std::string> &quiet_options();
// The same, but with its progress on standard output ("-bsp1"), for last_percentage().
const std::vector<std::string> &progress_options();

// The last complete percentage of its progress output (lines such as "  7% 1375 + name", each
// written over the one before with backspaces; the name may hold any character, "%" too), or -1.
int last_percentage(std::string_view text);

// One run of the program. Its standard output is read block by block; its standard error is kept,
// for the message when it fails. Destroyed before its end, it is killed: a cancelled job leaves no
// program running, and so does a stand-in that is killed itself. While the job is paused, so is
// the program.
class Process {
public:
    // Starts `program command options... -- operands...` with `input` on its standard input
    // (a password: it reads one from there when it needs it, and finds the end after it).
    // Throws Failure when it cannot be started.
    Process(const std::string &program, const std::vector<std::string> &args, const std::string &input = {});
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Up to `size` bytes of its standard output; 0 at its end. Checks `job` for a cancel while
    // it waits.
    size_t read(void *buf, size_t size, const Job &job);
    // Moves up to `size` bytes of its standard output into the file `fd` at `*offset` (moved on)
    // without passing them through this process's memory; 0 at its end, -1 with errno when the
    // file took none (EINVAL: it cannot take them this way, and read() must be used). Checks `job`
    // as read() does.
    ssize_t move_to(int fd, int64_t *offset, size_t size, const Job &job);
    // All of its standard output.
    std::string read_all(const Job &job);

    // Waits for its end (reading what it still writes): its exit status, 128 + signal when killed.
    int wait(const Job &job);
    const std::string &errors() const { return errors_; }

private:
    // Moves what can be moved between the pipes; true when standard output has data or ended.
    void pump(int timeout_ms);
    // Stops the program while the job is paused; throws Cancelled when it is cancelled.
    void follow(const Job &job);

    pid_t pid_ = -1;
    unique_fd in_, out_, err_;
    std::string input_;
    size_t input_sent_ = 0;
    std::string errors_;
    bool out_ended_ = false;
    int status_ = -1;
};

} // namespace zorvik::sevenzip
