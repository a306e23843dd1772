// Runs a program of the benchmarks to its end, as the file manager would start it (no display, its
// output thrown away); a failure ends the benchmark, whose figures would mean nothing. Gives its
// wall time, and its peak memory when asked.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The high-water marks of the process and of the programs it started (7zz), in KiB.
struct Peak {
    long long own = 0;
    long long children = 0;
};

namespace run_program_detail {

inline long long kb_field(const std::string &status, const char *key)
{
    const size_t at = status.find(key);
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + std::strlen(key));
}

inline std::string read(const std::string &path)
{
    gchar *data = nullptr;
    std::string s;
    if (g_file_get_contents(path.c_str(), &data, nullptr, nullptr))
        s = data;
    g_free(data);
    return s;
}

inline void sample_peak(pid_t pid, Peak &peak)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    peak.own = std::max(peak.own, kb_field(read(proc + "/status"), "VmHWM:"));
    GDir *dir = g_dir_open((proc + "/task").c_str(), 0, nullptr);
    if (!dir)
        return;
    while (const char *task = g_dir_read_name(dir)) {
        const std::string children = read(proc + "/task/" + task + "/children");
        for (size_t p = 0; p < children.size() && g_ascii_isdigit(children[p]);) {
            const std::string child = "/proc/" + std::to_string(std::atoi(children.c_str() + p));
            peak.children = std::max(peak.children, kb_field(read(child + "/status"), "VmHWM:"));
            const size_t end = children.find(' ', p);
            p = end == std::string::npos ? children.size() : end + 1;
        }
    }
    g_dir_close(dir);
}

} // namespace run_program_detail

// `peak`, when given, is sampled every 2 ms while the program runs.
inline double run_program(const std::vector<std::string> &args, const std::string &cwd = {},
                          Peak *peak = nullptr)
{
    // Closed by the exec: until then the child is a copy of this process, whose pages its peak
    // would count as the program's.
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(exec_pipe[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(exec_pipe[1]);
    char byte;
    while (read(exec_pipe[0], &byte, 1) < 0 && errno == EINTR) {}
    close(exec_pipe[0]);
    int status = 0;
    for (;;) {
        if (peak)
            run_program_detail::sample_peak(pid, *peak);
        const pid_t r = waitpid(pid, &status, peak ? WNOHANG : 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            std::perror("waitpid");
            std::exit(1);
        }
        if (peak && r == 0)
            g_usleep(2000);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto &a : args)
            line += a + " ";
        std::fprintf(stderr, "%sfailed (status %d)\n", line.c_str(), status);
        std::exit(1);
    }
    return seconds;
}
