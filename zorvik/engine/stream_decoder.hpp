// The compressed stream around an archive (or around one compressed file), decoded here instead
// of by libarchive's filters, which feed on what this gives them: .xz by liblzma's threaded
// decoder (the blocks of a stream that has several, as every `xz -T0` makes, side by side), .gz
// with the trailer of each member (CRC-32 and length) checked, which libarchive's gzip filter
// does not check: a changed byte in a stored block would pass unseen.
#pragma once

#include <archive.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/own_lzma.hpp"
#include "zorvik/infra/own_zlib.hpp"

namespace zorvik {

class StreamDecoder {
public:
    enum class Kind { none, gzip, xz };
    // Which of them the file at `fd` begins as (its position is left where it was).
    static Kind sniff(int fd);

    // Decodes the file at `fd` (a descriptor of its own, read from its start).
    StreamDecoder(unique_fd fd, Kind kind, const Job &job);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // libarchive's read callback: the next decoded bytes, 0 at the end, -1 on damage (with the
    // reason set on `a`).
    static la_ssize_t read(archive *a, void *self, const void **buffer);

    // What read() found wrong, in the user's language, and whether it is damage (or a stream
    // that is refused); empty before.
    const std::string &problem() const { return problem_; }
    bool damaged() const { return damaged_; }

    // Bytes of the file read so far, for progress.
    uint64_t consumed() const { return consumed_.load(std::memory_order_relaxed); }

private:
    la_ssize_t next(archive *a, const void **buffer);
    bool fill(archive *a);
    // Ends the stream with `why`: the file is damaged, or it is refused (EILSEQ or ENOMEM for libarchive).
    la_ssize_t stop(archive *a, bool damaged, const std::string &why);
    la_ssize_t damaged(archive *a, const std::string &why);
    la_ssize_t short_of_memory(archive *a);
    la_ssize_t refused(archive *a, const std::string &why);
    la_ssize_t gzip(archive *a);
    la_ssize_t xz(archive *a);

    unique_fd fd_;
    Kind kind_;
    const Job &job_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
    size_t in_pos_ = 0;
    size_t in_end_ = 0;
    bool eof_ = false;
    bool done_ = false;
    std::string problem_;
    bool damaged_ = false;
    std::atomic<uint64_t> consumed_{0};
    // gzip
    std::unique_ptr<Inflater> z_;
    // xz
    LzmaCoder lzma_;
};

} // namespace zorvik
