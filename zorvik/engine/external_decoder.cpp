#include "zorvik/engine/external_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <glib.h>
#include <map>
#include <mutex>

#include "common/own.hpp"
#include "zorvik/infra/cpus.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik {

namespace {

// As much as the pipe holds (see sevenzip.cpp): one read takes all that 7zz has written.
constexpr size_t block_size = 1 << 20;

// A password that opened an archive is not asked for again while the program runs: the archive
// window lists an archive, then extracts from it.
std::mutex remembered_mutex;
std::map<std::string, std::string> &remembered()
{
    static std::map<std::string, std::string> passwords;
    return passwords;
}

bool mentions(const std::string &text, const char *what)
{
    zv::gstr lower(g_ascii_strdown(text.c_str(), gssize(text.size())));
    return std::strstr(lower.get(), what) != nullptr;
}

// The last line that says something, for the message.
std::string last_words(const std::string &errors)
{
    std::string line, last;
    for (char c : errors) {
        if (c == '\n' || c == '\r') {
            if (line.find_first_not_of(' ') != std::string::npos)
                last = line;
            line.clear();
        } else {
            line += c;
        }
    }
    if (line.find_first_not_of(' ') != std::string::npos)
        last = line;
    return last;
}

// The file type that the first letter of a mode stands for, or 0.
mode_t type_of_letter(char letter)
{
    switch (letter) {
    case '-': return AE_IFREG;
    case 'd': return AE_IFDIR;
    case 'l': return AE_IFLNK;
    case 'p': return AE_IFIFO;
    case 's': return AE_IFSOCK;
    case 'c': return AE_IFCHR;
    case 'b': return AE_IFBLK;
    default: return 0;
    }
}

// "-rwxr-xr-x", "drwxr-xr-x", "lrwxrwxrwx": the file type and the permission bits.
bool parse_mode(const std::string &word, mode_t *type, mode_t *perm)
{
    if (word.size() != 10 || type_of_letter(word[0]) == 0)
        return false;
    static const char letters[] = "rwxrwxrwx";
    mode_t bits = 0;
    for (size_t i = 0; i < 9; ++i) {
        const char c = word[i + 1];
        // "s" and "t" stand for x with a bit that never comes out of an archive; "S", "T" without x.
        const bool special = i % 3 == 2 && std::strchr("sStT", c) != nullptr;
        if (c == letters[i] || (special && (c == 's' || c == 't')))
            bits |= mode_t(1) << (8 - i);
        else if (c != '-' && !special)
            return false;
    }
    *type = type_of_letter(word[0]);
    *perm = bits;
    return true;
}

// "2026-12-24 11:59:19.5445524", in the zone the program was given (ours).
bool parse_time(const std::string &text, time_t *out)
{
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    GDateTime *dt = g_date_time_new_local(y, mo, d, h, mi, s);
    if (dt == nullptr)
        return false;
    *out = time_t(g_date_time_to_unix(dt));
    g_date_time_unref(dt);
    return true;
}

// 7-Zip's decoder keeps a block on the way for each thread, and with no more threads than
// processors its output waits for the slowest block: with more it is faster, though its threads
// take turns (they run only on the processors this process may use, which they inherit). 271 MB
// of text and noise in turns, decoded to /dev/null on 4 allowed of 15 processors: -mmt4 0.62 s,
// -mmt8 0.53 s, -mmt16 0.44 s, its own choice (the machine's 15) 0.42 s; on 2 allowed, -mmt2
// 1.14 s, -mmt4 0.93 s, -mmt8 0.79 s, its own 0.78 s. Four a processor gets nearly all of it, and
// the count, with the memory each block on the way holds, follows what this process may use, not
// how many processors the machine has.
unsigned decoder_threads()
{
    return 4 * allowed_cpus();
}

} // namespace

void ExternalDecoder::take_line(std::vector<Record> &records, std::string_view line, const std::string &shown)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return;
    // Before the first entry: its question for the password, what it says of the archive.
    if (records.empty() && line.substr(0, 7) != "Path = ")
        return;
    const size_t eq = line.find(" = ");
    const bool bare = line.size() >= 2 && line.substr(line.size() - 2) == " ="; // "CRC ="
    if (eq == std::string_view::npos && !bare)
        throw Failure(say(_("7-Zip gave a listing of \"%s\" that cannot be read."), shown));
    const std::string_view key = line.substr(0, eq == std::string_view::npos ? line.size() - 2 : eq);
    const std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 3));
    if (key == "Path") {
        records.emplace_back();
        records.back().path = value;
        return;
    }
    Record &r = records.back();
    if (key == "Folder" && value == "+") {
        r.type = AE_IFDIR;
    } else if (key == "Size") {
        r.size = value.empty() ? 0 : std::strtoll(value.c_str(), nullptr, 10);
    } else if (key == "Modified") {
        r.has_mtime = parse_time(value, &r.mtime);
    } else if (key == "Encrypted") {
        r.encrypted = value == "+";
    } else if (key == "Attributes" || key == "Mode") {
        // "A -rw-r--r--", "D drwxr-xr-x", " lrwxrwxrwx": the mode is the word of ten letters.
        size_t at = 0;
        while (at < value.size()) {
            size_t stop = value.find(' ', at);
            if (stop == std::string::npos)
                stop = value.size();
            mode_t type;
            mode_t perm;
            if (parse_mode(value.substr(at, stop - at), &type, &perm)) {
                if (r.type != AE_IFDIR || type == AE_IFDIR)
                    r.type = type;
                r.perm = perm;
                r.has_perm = true;
            }
            at = stop + 1;
        }
    }
}

// One run of `7zz l -slt -ba`, its records taken one by one as it writes them: the listing is read
// twice, once for what the whole archive holds, then beside the data, so that no record is kept
// longer than its entry takes.
class ExternalDecoder::Listing {
public:
    Listing(const std::string &program, const std::vector<std::string> &args, const std::string &input)
        : p_(program, args, input), chunk_(64 * 1024)
    {}

    // The next record, whole; false at the end of the listing.
    bool next(Record *out, const std::string &shown, const Job &job)
    {
        // A record is whole once the next one begins, or the listing ends.
        while (!ended_ && pending_.size() < 2) {
            if (at_ >= got_) {
                at_ = 0;
                got_ = p_.read(chunk_.data(), chunk_.size(), job);
                if (got_ == 0) {
                    ended_ = true;
                    if (pending_.empty())
                        before_ += line_;
                    take_line(pending_, line_, shown);
                    line_.clear();
                    break;
                }
            }
            const char *stop = static_cast<const char *>(std::memchr(chunk_.data() + at_, '\n', got_ - at_));
            const size_t end = stop ? size_t(stop - chunk_.data()) : got_;
            line_.append(chunk_.data() + at_, end - at_);
            at_ = stop ? end + 1 : got_;
            if (!stop)
                continue;
            if (pending_.empty() && line_.compare(0, 7, "Path = ") != 0 && before_.size() < 64 * 1024)
                before_ += line_ + "\n";
            take_line(pending_, line_, shown);
            line_.clear();
        }
        if (pending_.empty())
            return false;
        *out = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return true;
    }

    sevenzip::Process &process() { return p_; }
    // What it wrote ahead of its first record: its question for a password.
    const std::string &before() const { return before_; }

private:
    sevenzip::Process p_;
    std::vector<char> chunk_;
    size_t at_ = 0, got_ = 0;
    std::string line_;
    std::vector<Record> pending_; // the record being read; the one after it, once begun
    std::string before_;
    bool ended_ = false;
};

ExternalDecoder::ExternalDecoder(const std::string &program, const std::string &path,
                                 const std::string &shown, bool again, Job &job)
    : program_(program), path_(path), shown_(shown), job_(job)
{
    std::vector<std::string> list = {"l", "-slt", "-ba"};
    std::vector<std::string> extract = {"x", "-so", "-y", "-mmt" + std::to_string(decoder_threads())};
    for (auto *args : {&list, &extract}) {
        args->insert(args->end(), sevenzip::quiet_options().begin(), sevenzip::quiet_options().end());
        args->push_back("--");
        args->push_back(path);
    }
    std::string secret;
    bool asked = false;
    {
        std::lock_guard lock(remembered_mutex);
        auto known = remembered().find(path);
        if (known != remembered().end() && !again)
            secret = known->second;
    }
    // An archive whose names are encrypted cannot even be listed without its password.
    for (;;) {
        Listing listing(program_, list, secret.empty() ? "" : secret + "\n");
        count_ = 0;
        total_ = 0;
        encrypted_ = doubt_ = links_ = false;
        Record r;
        while (listing.next(&r, shown_, job_)) {
            ++count_;
            if (r.type != AE_IFDIR)
                total_ += r.size;
            encrypted_ = encrypted_ || r.encrypted;
            doubt_ = doubt_ || r.path.find('_') != std::string::npos;
            links_ = links_ || r.type == AE_IFLNK;
        }
        const int status = listing.process().wait(job_);
        if (status == 0)
            break;
        // It asks on its standard output, and gives up at the end of its input.
        if (!mentions(listing.process().errors() + listing.before(), "password"))
            failed(listing.process(), status);
        secret = password(again || asked || !secret.empty());
        asked = true;
    }
    if (encrypted_ && secret.empty())
        secret = password(again);
    // The listing shows a newline of a name as "_". Where another reader cannot settle the names
    // cheaply beside the data (libarchive reads a link's target by decoding all before it), whether
    // any name holds a newline is asked of 7zz with the one pattern that matches only those
    // (patterns are off in every other run). The archive's own path is then read as a pattern too,
    // so it must hold none.
    if (doubt_ && links_ && path.find_first_of("*?") == std::string::npos) {
        const std::vector<std::string> probe = {"l",     "-slt",      "-ba", "-r", "-bso0", "-bsp0",
                                                "-bse2", "-sccUTF-8", "--",  path, "*\n*"};
        sevenzip::Process p(program_, probe, secret.empty() ? "" : secret + "\n");
        const std::string text = p.read_all(job_);
        if (p.wait(job_) == 0 && text.find("Path = ") == std::string::npos)
            doubt_ = false;
    }
    if (!secret.empty()) {
        std::lock_guard lock(remembered_mutex);
        remembered()[path] = secret;
    }
    list_ = std::move(list);
    extract_ = std::move(extract);
    secret_ = std::move(secret);
}

ExternalDecoder::~ExternalDecoder()
{
    std::fill(secret_.begin(), secret_.end(), '\0');
}

void ExternalDecoder::take_names_from(std::function<std::optional<std::string>()> names)
{
    true_names_ = std::move(names);
}

void ExternalDecoder::start_data()
{
    std::string input = secret_.empty() ? "" : secret_ + "\n";
    listing_ = std::make_unique<Listing>(program_, list_, input);
    data_ = std::make_unique<sevenzip::Process>(program_, extract_, input);
    std::fill(input.begin(), input.end(), '\0');
    std::fill(secret_.begin(), secret_.end(), '\0');
    secret_.clear();
    buf_.resize(block_size);
}

std::string ExternalDecoder::password(bool again)
{
    if (!job_.ask_password)
        throw Failure(
            say(_("\"%s\" needs a password, and without a display there is nobody to ask for it."), shown_));
    auto answer = job_.ask_password(shown_, again);
    if (!answer || answer->empty())
        throw Failure(say(_("\"%s\" is protected by a password, and no password was given."), shown_));
    return *answer;
}

void ExternalDecoder::failed(const sevenzip::Process &p, int status)
{
    if (mentions(p.errors(), "wrong password")) {
        {
            std::lock_guard lock(remembered_mutex);
            remembered().erase(path_);
        }
        throw WrongPassword(say(_("\"%s\": that password is not right."), shown_));
    }
    std::string why = last_words(p.errors());
    if (why.empty())
        why = "exit status " + std::to_string(status);
    // TRANSLATORS: %1$s is the archive, %2$s what 7-Zip said, in English.
    throw Failure(say(_("7-Zip could not read \"%1$s\": %2$s."), shown_, why));
}

void ExternalDecoder::skip_rest()
{
    const void *data;
    size_t size;
    int64_t offset;
    while (read_block(&data, &size, &offset)) {}
}

void ExternalDecoder::end()
{
    ended_ = true;
    char extra;
    const bool more = data_->read(&extra, 1, job_) > 0;
    const int status = data_->wait(job_);
    if (status != 0)
        failed(*data_, status);
    if (more)
        throw Failure(say(_("7-Zip gave data for \"%s\" that does not match its listing."), shown_));
    // The second listing must have said what the first did.
    const int listed = listing_->process().wait(job_);
    if (listed != 0)
        failed(listing_->process(), listed);
    if (given_ != count_)
        throw Failure(say(_("7-Zip gave data for \"%s\" that does not match its listing."), shown_));
}

archive_entry *ExternalDecoder::next()
{
    job_.check_cancel();
    if (broken_)
        std::rethrow_exception(broken_);
    if (!data_)
        start_data();
    if (entry_)
        skip_rest();
    Record r;
    if (ended_ || !listing_->next(&r, shown_, job_)) {
        if (!ended_)
            end();
        return nullptr;
    }
    ++given_;
    if (true_names_) {
        // The same name but where the listing could show no newline.
        const std::optional<std::string> name = true_names_();
        std::string shown = name.value_or("");
        std::replace(shown.begin(), shown.end(), '\n', '_');
        if (!name || shown != r.path)
            throw Failure(say(_("7-Zip gave a listing of \"%s\" that cannot be read."), shown_));
        r.path = *name;
    }
    entry_.reset(archive_entry_new());
    archive_entry *e = entry_.get();
    archive_entry_copy_pathname(e, r.path.c_str());
    // Devices, pipes and sockets are refused by extraction, as libarchive's are.
    archive_entry_set_filetype(e, r.type);
    archive_entry_set_perm(e, r.has_perm ? r.perm : r.type == AE_IFDIR ? 0755 : 0644);
    if (r.has_mtime)
        archive_entry_set_mtime(e, r.mtime, 0);
    left_ = r.type == AE_IFDIR ? 0 : r.size;
    offset_ = 0;
    if (r.type == AE_IFLNK) {
        // A link's data is its target.
        std::string target;
        const void *data;
        size_t size;
        int64_t offset;
        while (read_block(&data, &size, &offset))
            target.append(static_cast<const char *>(data), size);
        archive_entry_copy_symlink(e, target.c_str());
        return e;
    }
    if (r.type == AE_IFREG)
        archive_entry_set_size(e, r.size);
    return e;
}

bool ExternalDecoder::read_block(const void **data, size_t *size, int64_t *offset)
{
    if (left_ <= 0)
        return false;
    const size_t want = size_t(std::min<int64_t>(left_, int64_t(buf_.size())));
    size_t got = 0;
    while (got < want) {
        const size_t n = data_->read(buf_.data() + got, want - got, job_);
        if (n == 0)
            ended_early();
        got += n;
    }
    *data = buf_.data();
    *size = got;
    *offset = offset_;
    offset_ += int64_t(got);
    left_ -= int64_t(got);
    done_ += int64_t(got);
    return true;
}

void ExternalDecoder::ended_early()
{
    // Its status says why.
    ended_ = true;
    // Every later entry fails the same way: extraction may pass over the data of an entry it
    // refuses, but no later entry comes without them.
    try {
        const int status = data_->wait(job_);
        if (status != 0)
            failed(*data_, status);
        throw Failure(say(_("7-Zip gave data for \"%s\" that does not match its listing."), shown_));
    } catch (const Failure &) {
        broken_ = std::current_exception();
        throw;
    }
}

bool ExternalDecoder::move_data(int fd, int64_t *end, const std::function<void()> &moved)
{
    bool any = false;
    while (left_ > 0) {
        int64_t at = offset_;
        const ssize_t n =
            data_->move_to(fd, &at, size_t(std::min<int64_t>(left_, int64_t(block_size))), job_);
        if (n < 0 && errno == EINVAL && !any)
            return false; // a file system that takes no splice: read_block gives them
        if (n < 0)
            throw WriteFailed{errno};
        if (n == 0)
            ended_early();
        any = true;
        offset_ = at;
        left_ -= int64_t(n);
        done_ += int64_t(n);
        *end = offset_;
        moved();
    }
    return true;
}

double ExternalDecoder::fraction() const
{
    return total_ > 0 ? double(done_) / double(total_) : 0;
}

} // namespace zorvik
