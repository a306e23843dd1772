// The folder the stand-in's fuzz targets work in, made once per process: the archive, the
// destination beside it and a file that no run may touch; and the checks after each run.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik::fuzz {

class Place {
public:
    // The names the archive is given in turn (the first byte of the input picks one): what a
    // name promises decides how a compressed file is read.
    static constexpr const char *names[] = {"in.tar", "in.zip", "in.7z",   "in.tar.gz",
                                            "in.gz",  "in.iso", "in.cpio", "in"};

    Place()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvik-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        dest = root + "/out";
        sentinel = root + "/sentinel.txt";
        write(sentinel, sentinel_text, sizeof sentinel_text - 1);
    }

    ~Place()
    {
        clear(dest);
        unique_fd r = adopt_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (r)
            remove_contents(fd_of(r));
        rmdir(root.c_str());
    }

    // Writes the input (its first byte chooses the name) and gives the archive's path.
    std::string write_archive(const uint8_t *data, size_t size)
    {
        for (const char *name : names)
            unlink((root + "/" + name).c_str());
        const size_t pick = size > 0 ? data[0] % (sizeof names / sizeof names[0]) : 0;
        archive = root + "/" + names[pick];
        write(archive, reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
        return archive;
    }

    // After a run: beside the destination only the archive and the sentinel, which is as it was;
    // no destination after a failure; no hidden folder of a run below the destination.
    void check_after(bool failed)
    {
        std::vector<std::string> beside = names_in(root);
        for (const std::string &name : beside)
            if (root + "/" + name != archive && root + "/" + name != sentinel && root + "/" + name != dest)
                die("something beside the destination", name);
        if (read(sentinel) != sentinel_text)
            die("the sentinel changed", sentinel);
        struct stat st;
        if (failed && lstat(dest.c_str(), &st) == 0)
            die("a failed run left its destination", dest);
        if (!failed && lstat(dest.c_str(), &st) == 0)
            no_hidden_folder_below(dest);
        clear(dest);
    }

    std::string root, archive, dest, sentinel;

private:
    static constexpr char sentinel_text[] = "no run may change this\n";

    [[noreturn]] static void die(const char *what, const std::string &where)
    {
        std::fprintf(stderr, "fuzz property broken: %s: %s\n", what, where.c_str());
        std::abort();
    }

    static void write(const std::string &path, const char *data, size_t size)
    {
        unique_fd fd = adopt_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd || ::write(fd_of(fd), data, size) != ssize_t(size))
            die("cannot write", path);
    }

    static std::string read(const std::string &path)
    {
        std::string text(256, '\0');
        unique_fd fd = adopt_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const ssize_t n = fd ? ::read(fd_of(fd), text.data(), text.size()) : -1;
        text.resize(n > 0 ? size_t(n) : 0);
        return text;
    }

    static std::vector<std::string> names_in(const std::string &dir)
    {
        unique_fd fd = adopt_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return fd ? folder_names(fd_of(fd)) : std::vector<std::string>{};
    }

    // A run's hidden folder is the one whose mark names it; an archive may hold any name, but no
    // mark that names a folder made now.
    static void no_hidden_folder_below(const std::string &dir)
    {
        for (const std::string &name : names_in(dir)) {
            const std::string path = dir + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            const std::string mark = read(path + "/.zorvik-run");
            char expected[96];
            std::snprintf(expected, sizeof expected, "zorvik run in folder %" PRIuMAX ":%" PRIuMAX "\n",
                          uintmax_t(st.st_dev), uintmax_t(st.st_ino));
            if (mark == expected)
                die("a hidden folder of the run is left", path);
        }
    }

    static void clear(const std::string &dir)
    {
        unique_fd fd = adopt_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            remove_contents(fd_of(fd));
        rmdir(dir.c_str());
        unlink(dir.c_str());
    }
};

} // namespace zorvik::fuzz
