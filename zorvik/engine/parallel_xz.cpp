#include "zorvik/engine/parallel_xz.hpp"

#include <algorithm>
#include <cerrno>

namespace zorvik {

namespace {

constexpr lzma_check check = LZMA_CHECK_CRC64;
// Between two looks at the job: a few hundredths of a second of the slowest preset's work.
constexpr size_t chunk = 64 << 10;

// A worker's encoder is kept for its next block: making one allocates and clears tens of MiB.
thread_local LzmaCoder worker_coder;

struct XzBlock : BlockOutput::Block {
    uint32_t preset = LZMA_PRESET_DEFAULT;
    lzma_vli unpadded = 0;

    void run(const OrderedWork &work) override
    {
        if (input->empty())
            return;
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, preset)) {
            error = EINVAL;
            return;
        }
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_block block{};
        block.version = 0;
        block.check = check;
        block.filters = filters;
        // The header is sized for the largest sizes it may have to hold, and then says the real
        // ones, padded: a reader needs them to decode blocks side by side.
        const size_t bound = lzma_block_buffer_bound(input->size());
        block.compressed_size = bound;
        block.uncompressed_size = input->size();
        if (lzma_block_header_size(&block) != LZMA_OK) {
            error = EINVAL;
            return;
        }
        lzma_stream *s = worker_coder.get();
        if (lzma_block_encoder(s, &block) != LZMA_OK) {
            error = ENOMEM;
            return;
        }
        output.resize(block.header_size + bound);
        s->next_out = output.data() + block.header_size;
        s->avail_out = bound;
        size_t at = 0;
        for (;;) {
            if (work.should_stop())
                return;
            const size_t n = std::min(chunk, input->size() - at);
            s->next_in = input->data() + at;
            s->avail_in = n;
            at += n;
            const lzma_action action = at == input->size() ? LZMA_FINISH : LZMA_RUN;
            lzma_ret rc = LZMA_OK;
            while (rc == LZMA_OK && (s->avail_in > 0 || action == LZMA_FINISH))
                rc = lzma_code(s, action);
            if (rc == LZMA_STREAM_END)
                break;
            if (rc != LZMA_OK) {
                error = rc == LZMA_MEM_ERROR ? ENOMEM : EIO;
                return;
            }
        }
        output.resize(output.size() - s->avail_out);
        output.shrink_to_fit(); // the bound it was given is mostly unused

        if (lzma_block_header_encode(&block, output.data()) != LZMA_OK) {
            error = EIO;
            return;
        }
        unpadded = lzma_block_unpadded_size(&block);
    }
};

} // namespace

size_t ParallelXz::block_size_for(uint32_t preset)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        return 1 << 20;
    return std::max<size_t>(size_t(3) * options.dict_size, 1 << 20);
}

ParallelXz::ParallelXz(int fd, uint32_t preset, unsigned threads, const Job *job)
    : BlockOutput(fd, block_size_for(preset), threads, size_t(threads) + 1, false, job),
      preset_(preset),
      index_(lzma_index_init(nullptr))
{}

std::unique_ptr<BlockOutput::Block> ParallelXz::make_block()
{
    auto b = std::make_unique<XzBlock>();
    b->preset = preset_;
    return b;
}

bool ParallelXz::account(const Block &block)
{
    const auto &b = static_cast<const XzBlock &>(block);
    // An empty last block is no block at all: a stream may have none.
    if (b.input->empty())
        return true;
    if (!index_ || lzma_index_append(index_.get(), nullptr, b.unpadded, b.input->size()) != LZMA_OK) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

std::vector<unsigned char> ParallelXz::header()
{
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = check;
    std::vector<unsigned char> h(LZMA_STREAM_HEADER_SIZE);
    // It fails only for flags it does not know, and these are constant.
    const lzma_ret rc = lzma_stream_header_encode(&flags, h.data());
    (void)rc;
    return h;
}

bool ParallelXz::trailer(std::vector<unsigned char> &out)
{
    if (!index_) {
        errno = ENOMEM;
        return false;
    }
    const lzma_vli index_size = lzma_index_size(index_.get());
    out.resize(size_t(index_size) + LZMA_STREAM_HEADER_SIZE);
    size_t pos = 0;
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = check;
    flags.backward_size = index_size;
    if (lzma_index_buffer_encode(index_.get(), out.data(), &pos, size_t(index_size)) != LZMA_OK ||
        lzma_stream_footer_encode(&flags, out.data() + pos) != LZMA_OK) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace zorvik
