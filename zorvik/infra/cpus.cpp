#include "zorvik/infra/cpus.hpp"

#include <cerrno>
#include <glib.h>
#include <lzma.h>
#include <memory>
#include <sched.h>

namespace zorvik {

namespace {

struct cpu_set_releaser {
    void operator()(cpu_set_t *set) const noexcept { CPU_FREE(set); }
};

} // namespace

unsigned allowed_cpus()
{
    // The kernel refuses a mask smaller than its own: grow it until it fits.
    for (int count = 1024; count <= (1 << 20); count *= 2) {
        std::unique_ptr<cpu_set_t, cpu_set_releaser> set(CPU_ALLOC(size_t(count)));
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(size_t(count));
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            const int n = CPU_COUNT_S(size, set.get());
            return n > 0 ? unsigned(n) : 1;
        }
        if (errno != EINVAL)
            break;
    }
    const int n = g_get_num_processors();
    return n > 0 ? unsigned(n) : 1;
}

unsigned xz_threads(uint32_t preset)
{
    const uint64_t limit = lzma_physmem() / 4;
    unsigned threads = allowed_cpus();
    for (; threads > 1; --threads) {
        lzma_mt mt{};
        mt.threads = threads;
        mt.preset = preset;
        mt.check = LZMA_CHECK_CRC64;
        const uint64_t need = lzma_stream_encoder_mt_memusage(&mt);
        // UINT64_MAX: options it does not take, which the encoder itself will then report.
        if (limit == 0 || (need != UINT64_MAX && need <= limit))
            break;
    }
    return threads;
}

} // namespace zorvik
