#include "zorvik/engine/verify.hpp"

#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik {

TestReport test_archive(const std::string &path, Job &job)
{
    ArchiveInput in(path, job);
    TestReport report;
    std::string last_damaged; // the entry whose damage the reading may not get past
    for (;;) {
        archive_entry *e = nullptr;
        try {
            e = in.next();
        } catch (const Failure &f) {
            // The damage goes on past the entry that showed it: nothing after it can be read.
            report.damaged.push_back(last_damaged.empty()
                                         ? f.what()
                                         // TRANSLATORS: after the message about a damaged entry; %1$s is that
                                         // entry, %2$s the archive
                                         : say(_("Nothing after \"%1$s\" in \"%2$s\" can be read."),
                                               last_damaged, base_name(path)));
            break;
        }
        if (e == nullptr)
            break;
        ++report.entries;
        const char *name = archive_entry_pathname(e);
        job.set_item(name ? name : "");
        last_damaged.clear();
        try {
            const void *data;
            size_t size;
            int64_t offset;
            while (in.read_block(&data, &size, &offset))
                job.set_amount(in.position(), in.size());
        } catch (const Failure &f) {
            report.damaged.push_back(f.what());
            last_damaged = name ? name : "";
        }
    }
    job.set_amount(in.size(), in.size());
    return report;
}

} // namespace zorvik
