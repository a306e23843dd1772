#include "zorvik/engine/parallel_gzip.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

namespace zorvik {

namespace {

constexpr size_t window = 32 << 10;

// Each worker keeps its probe: making one costs more than using it on 32 KiB.
struct compressor_releaser {
    void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};
thread_local std::unique_ptr<libdeflate_compressor, compressor_releaser> probe{
    libdeflate_alloc_compressor(1)};

// Stored blocks of at most 65,535 bytes each, the last one final when the stream ends here.
void store(const std::vector<unsigned char> &input, bool last, std::vector<unsigned char> &output)
{
    constexpr size_t most = 65535;
    const size_t blocks = input.empty() ? 1 : (input.size() + most - 1) / most;
    // Sized once and filled through a pointer: growing it block by block made gcc 14 see a copy into
    // a vector it took for empty (a false -Wstringop-overflow, fatal with -Werror).
    output.resize(input.size() + blocks * 5);
    unsigned char *out = output.data();
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t n = std::min(most, input.size() - at);
        const bool final = last && b + 1 == blocks;
        *out++ = final ? 1 : 0;
        *out++ = static_cast<unsigned char>(n);
        *out++ = static_cast<unsigned char>(n >> 8);
        *out++ = static_cast<unsigned char>(~n);
        *out++ = static_cast<unsigned char>(~n >> 8);
        if (n != 0)
            std::memcpy(out, input.data() + at, n);
        out += n;
        at += n;
    }
}

struct GzipBlock : BlockOutput::Block {
    int level = Z_DEFAULT_COMPRESSION;
    uint32_t crc = 0;

    void run(const OrderedWork &) override
    {
        if (!deflate_piece(*input, previous.get(), last, level, output))
            error = ENOMEM;
        crc = libdeflate_crc32(0, input->data(), input->size());
    }
};

} // namespace

bool looks_incompressible(const unsigned char *data, size_t size)
{
    constexpr size_t sample = 32 << 10;
    // Small inputs cost little either way, and a sample of them says little.
    if (size < 4096 || !probe)
        return false;
    const size_t n = std::min(size, sample);
    unsigned char out[sample + 1024];
    const size_t made = libdeflate_deflate_compress(probe.get(), data, n, out, sizeof out);
    return made == 0 || made * 100 >= n * 97;
}

bool deflate_piece(const std::vector<unsigned char> &input, const std::vector<unsigned char> *previous,
                   bool last, int level, std::vector<unsigned char> &output)
{
    if (!input.empty() && looks_incompressible(input.data(), input.size())) {
        store(input, last, output);
        return true;
    }
    // One byte over and over (zeros of a disk image or a sparse file): matches of distance 1 make
    // it as small as the full search does, four times as fast.
    const bool one_byte = input.size() > 1 &&
        std::memcmp(input.data(), input.data() + 1, input.size() - 1) == 0;
    z_stream s{};
    // Raw deflate: the headers and trailers around the pieces are the format's.
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, one_byte ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    if (previous) {
        const size_t n = previous->size() < window ? previous->size() : window;
        deflateSetDictionary(&s, previous->data() + previous->size() - n, uInt(n));
    }
    output.resize(deflateBound(&s, uLong(input.size())) + 64);
    s.next_in = const_cast<unsigned char *>(input.data());
    s.avail_in = uInt(input.size());
    size_t written = 0;
    // A sync flush ends every piece but the last on a byte boundary, without ending the stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        s.next_out = output.data() + written;
        s.avail_out = uInt(output.size() - written);
        const int rc = deflate(&s, flush);
        written = output.size() - s.avail_out;
        if ((flush == Z_FINISH && rc == Z_STREAM_END) || (flush != Z_FINISH && s.avail_out != 0))
            break;
        output.resize(output.size() * 2);
    }
    output.resize(written);
    deflateEnd(&s);
    return true;
}

ParallelGzip::ParallelGzip(int fd, int level, unsigned threads, const Job *job)
    : BlockOutput(fd, block_size, threads, 2 * size_t(threads), true, job), level_(level)
{}

std::unique_ptr<BlockOutput::Block> ParallelGzip::make_block()
{
    auto b = std::make_unique<GzipBlock>();
    b->level = level_;
    return b;
}

bool ParallelGzip::account(const Block &block)
{
    const auto &b = static_cast<const GzipBlock &>(block);
    crc_ = uint32_t(crc32_combine(crc_, b.crc, z_off_t(b.input->size())));
    total_ += b.input->size();
    return true;
}

std::vector<unsigned char> ParallelGzip::header()
{
    // Deflate, no name, no time, made on Unix.
    return {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
}

bool ParallelGzip::trailer(std::vector<unsigned char> &out)
{
    out.resize(8);
    for (int i = 0; i < 4; ++i) {
        out[size_t(i)] = static_cast<unsigned char>(crc_ >> (8 * i));
        out[size_t(4 + i)] = static_cast<unsigned char>(total_ >> (8 * i));
    }
    return true;
}

} // namespace zorvik
