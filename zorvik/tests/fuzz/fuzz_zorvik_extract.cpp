// Archive bytes in, extracted by the stand-in into a folder of their own: whatever the bytes are,
// nothing beside that folder changes, no hidden folder of the run is left anywhere, and a run that
// fails leaves no folder at all.
#include <cstdint>
#include <string>

#include "zorvik/engine/extract.hpp"
#include "zorvik/infra/job.hpp"
#include "fuzz_place.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static zorvik::fuzz::Place place;
    const std::string archive = place.write_archive(data, size);
    zorvik::Job job;
    zorvik::ExtractItem item;
    item.archive = archive;
    item.destination = place.dest;
    bool failed = false;
    try {
        failed = !zorvik::extract_archives({item}, job).failures.empty();
    } catch (const zorvik::Failure &) {
        failed = true;
    }
    place.check_after(failed);
    return 0;
}
