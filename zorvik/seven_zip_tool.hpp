// 7-Zip's command-line program `7zz` (Debian's `7zip`), for what libarchive cannot do or does on one
// thread. It is started from an argument vector, never through a shell, and every name it is given
// comes after "--", so that no name (one that begins with "-", or "@", which would name a list
// file) can become a switch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/job.hpp"

namespace zorvik {

// The program's absolute path, looked up on PATH; nothing when it is not installed.
std::optional<std::string> find_7zz();

struct SevenZipRun {
    std::string program;               // from find_7zz()
    std::string command;               // "a", "x", "t", "l" ...
    std::vector<std::string> switches; // each begins with "-"
    std::vector<std::string> names;    // the archive and the files, given after "--"
    std::string folder;                // its working folder; empty: ours
    // Its own progress (0 to 1), when the switches ask for it on standard output ("-bsp1").
    std::function<void(double)> on_progress;
};

struct SevenZipResult {
    int status = 0;     // its exit status (0 done, 1 warnings, 2 errors, 7 usage, 8 out of memory)
    std::string errors; // what it wrote on standard error, at most the last 64 KiB
};

// Runs it to its end. It pauses (SIGSTOP) while the job is paused; a cancel kills it and then
// throws Cancelled, after it is gone. It also dies with this process. Throws Failure when it
// cannot be started.
SevenZipResult run_7zz(const SevenZipRun &run, Job &job);

// The argument vector that run_7zz() starts: the program, the command, the switches, "--", the
// names.
std::vector<std::string> seven_zip_argv(const SevenZipRun &run);

// The percentages of 7zz's progress output ("  7% 1375 + name" between backspaces): the last one
// complete in `text`, or -1.
int last_percentage(std::string_view text);

} // namespace zorvik
