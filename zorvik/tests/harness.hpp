// Running the built zorvik without a display, and the folders and trees its tests compare.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik::test {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program with these arguments and no DISPLAY or WAYLAND_DISPLAY, so that it must never
// try to open a window.
Outcome run_zorvik(const std::vector<std::string> &args);
// The same where a mode is a limit: as root, without the capabilities that override modes.
Outcome run_zorvik_unprivileged(const std::vector<std::string> &args);
// Any command (found on PATH), in the same environment.
Outcome run_command(const std::vector<std::string> &argv);
// The 7-Zip program of Debian's 7zip package: "7zz" on Debian 12, "7z" on Debian 13.
std::string seven_zip();

// While it lives, the stand-in (started from this process, or running in it) decodes every 7z it
// extracts as `decoder` says ("7zip", "libarchive"), whatever the archive's size, so that the same
// extraction is tested both ways.
class SevenZipDecoder {
public:
    explicit SevenZipDecoder(const char *decoder);
    ~SevenZipDecoder();
    SevenZipDecoder(const SevenZipDecoder &) = delete;
    SevenZipDecoder &operator=(const SevenZipDecoder &) = delete;

private:
    std::string before_;
    bool was_set_ = false;
};
// Both, for the tables of cases that run through each.
inline constexpr const char *seven_zip_decoders[] = {"libarchive", "7zip"};

// Starts it without waiting; the caller stops it with finish().
pid_t start_zorvik(const std::vector<std::string> &args, int *stderr_fd);
Outcome finish(pid_t pid, int stderr_fd);

// The file:// URI of a path, escaped as the file manager gives it.
std::string uri(const std::string &path);

// A private folder, removed with everything in it (read-only folders and trees of any depth
// included).
class TempDir {
public:
    TempDir();
    // In `base` instead of $TMPDIR, when it is a folder that can be written.
    explicit TempDir(const std::string &base);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void remove_tree(const std::string &path);
// Bytes that no compressor can shrink, the same for the same seed.
std::string noise(size_t size, uint64_t seed = 88172645463325252ull);
void write_file(const std::string &path, const std::string &content, mode_t mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
// Names directly in a folder, sorted.
std::vector<std::string> list_dir(const std::string &path);

// What a tree holds, for comparison: relative path -> kind, permission bits, size, content or
// link target.
struct Node {
    char kind;
    mode_t perm;
    std::string data;
    bool operator==(const Node &) const = default;
};
void PrintTo(const Node &node, std::ostream *os);
using Tree = std::map<std::string, Node>;
Tree snapshot(const std::string &root);

} // namespace zorvik::test

namespace zorvik::test {

// One entry of an archive that a test builds itself, hostile ones included.
struct Entry {
    std::string name;
    char kind = 'f'; // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'c' character device
    mode_t perm = 0644;
    std::string data;   // content of a file
    std::string target; // of a link
};

// The names of an archive's entries, read by libarchive itself.
std::vector<std::string> archive_names(const std::string &path);

// A .tar.zst, or a .7z where `path` ends so (Deflate, which libarchive writes fast and 7-Zip
// decodes), of one file of `mebibytes` MiB of zeros: a few KB that take long to write out.
void make_zeros_archive(const std::string &path, int mebibytes);

// Whether a process runs whose command line holds `text` (7zz working on our files).
bool program_running_with(const std::string &text);

// How much the process and the programs it started have read ("rchar") or written ("wchar") so
// far, from /proc; -1 once it is gone.
long long io_bytes(pid_t pid, const char *field);

// Writes `entries` as they are, with libarchive; `options` as for archive_write_set_options.
void make_archive(const std::string &path, int format, int filter, const std::vector<Entry> &entries,
                  const char *options = nullptr, const char *passphrase = nullptr);

// Little-endian fields, for the archives that tests write byte by byte.
void put16(std::string &out, unsigned v);
void put32(std::string &out, uint32_t v);
void put64(std::string &out, uint64_t v);

// A zip written byte by byte, as other systems write them: names exactly as given (in a code page
// of their own, with the UTF-8 flag clear, unless `utf8_flag`), files and links ('f', 'l', 'd'
// of `entries`) made on Unix. `deflate64`: the files' data in Deflate64, which libarchive cannot
// read (stored blocks, which Deflate64 shares with Deflate).
void make_raw_zip(const std::string &path, const std::vector<Entry> &entries, bool deflate64 = false,
                  bool utf8_flag = false);

} // namespace zorvik::test
