// Archive bytes in, read by the stand-in as its listing and its extraction read them: whatever the
// bytes are, reading ends, with the entries or with a failure, and never reads outside what it was
// given.
#include <cstdint>
#include <string>

#include "zorvik/infra/job.hpp"
#include "zorvik/engine/reader.hpp"
#include "fuzz_place.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static zorvik::fuzz::Place place;
    const std::string archive = place.write_archive(data, size);
    zorvik::Job job;
    try {
        zorvik::ArchiveInput in(archive, job);
        for (long position = 1; archive_entry *e = in.next(); ++position) {
            // The listing and the notes look a nameless entry's bytes up in the zip's directory.
            if (archive_entry_pathname(e) == nullptr)
                (void)in.unreadable_name(position, e);
            const void *block;
            size_t length;
            int64_t offset;
            while (in.read_block(&block, &length, &offset)) {}
        }
    } catch (const zorvik::Failure &) {}
    place.check_after(true);
    return 0;
}
