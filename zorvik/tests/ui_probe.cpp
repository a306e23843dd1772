// Runs the window front end's progress window and asks its questions from a job's worker thread,
// as the jobs do, and prints what the user answered, so that the windows test can check each one.
//   ui_probe conflict PATH file|folder [NEW]  → "replace|keep_both|skip one|all"; the question shows
//                                               PATH's size and date, and NEW's as the new one's
//   ui_probe folder PATH REASON               → the folder picked, or "none"
//   ui_probe notify TEXT FOLDER               → the notification of a finished job
//   ui_probe reading ARCHIVE HOLD             → the listing's reading window, until the pipe HOLD is closed
//   ui_probe progress RATE_MB                 → an extraction of 540 MB at RATE_MB a second, 2 of 5
//                                               archives, until Cancel; "cancelled" and the bytes done
//   ui_probe ask conflict|password|folder GO  → the question once the pipe GO is opened, from a job
//                                               whose window shows; the answer
//   ui_probe ask-first conflict HOLD          → the question at once, then the job runs until the
//                                               pipe HOLD is closed; the answer
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "zorvik/cli/carry_out.hpp"
#include "zorvik/engine/conflicts.hpp"
#include "zorvik/frontends/frontend.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace {

constexpr uint64_t MB = 1000 * 1000;

// Blocks until another program opens (and, for `to_end`, closes) the named pipe at `path`.
void wait_for_pipe(const char *path, bool to_end)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    char buf[64];
    while (to_end && fd >= 0 && read(fd, buf, sizeof buf) > 0) {}
    if (fd >= 0)
        close(fd);
}

zorvik::ConflictSide side(const char *path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 ? zorvik::side_of(st) : zorvik::ConflictSide{};
}

std::string answer_text(const zorvik::ConflictAnswer &a)
{
    static const char *const names[] = {"replace", "keep_both", "skip"};
    return std::string(names[int(a.choice)]) + (a.for_all ? " all" : " one");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string what = argv[1];
    const zorvik::Process process;
    auto ui = zorvik::make_gtk_frontend(process);
    if (!ui)
        return 3;
    // The program's own words for what it does, in the user's language as the program has them.
    bindtextdomain(ZORVIK_TEXT_DOMAIN, ZORVIK_LOCALEDIR);
    bind_textdomain_codeset(ZORVIK_TEXT_DOMAIN, "UTF-8");
    const std::string extracting = zorvik::say(_("Extracting \"%s\""), "photos.zip");
    zorvik::Job job;
    job.ask_password = ui->password_question(); // as the program sets a job's questions
    std::string answer;
    // The program refuses a pipe in an archive's place at once, so a real listing cannot be held
    // open long enough to be seen: this job reads a pipe instead, under the program's own title.
    if (what == "reading" && argc == 4) {
        ui->run(job, zorvik::reading_title(argv[2]), [&] { wait_for_pipe(argv[3], true); });
        return 0;
    }
    if (what == "progress") {
        const double rate = std::stod(argv[2]) * MB;
        job.set_stage(extracting, 2, 5);
        try {
            ui->run(job, _("Extracting archives"), [&] {
                for (int n = 1;; ++n) {
                    job.check_cancel();
                    job.set_item("DCIM/IMG_" + std::to_string(1000 + n / 10) + ".JPG");
                    // The work of a tenth of a second at the rate.
                    job.set_amount(std::min<uint64_t>(job.done() + uint64_t(rate / 10), 540 * MB), 540 * MB);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        } catch (const zorvik::Cancelled &) {
            std::printf("cancelled %llu\n", static_cast<unsigned long long>(job.done()));
        }
        return 0;
    }
    if (what == "ask" || what == "ask-first") {
        if (argc != 4)
            return 2;
        const std::string kind = argv[2];
        ui->run(job, extracting, [&] {
            job.set_stage(extracting);
            job.set_amount(270 * MB, 540 * MB);
            job.set_item("DCIM/IMG_1000.JPG");
            if (what == "ask")
                wait_for_pipe(argv[3], false);
            if (kind == "password")
                answer = job.ask_password ? job.ask_password("photos.zip", false).value_or("(none)")
                                          : "(nobody)";
            else if (kind == "folder")
                answer =
                    ui->choose_other_folder("/media/card/DCIM", "Read-only file system").value_or("none");
            else
                // Both sides as a camera's photos would have them, so that the question shows what
                // it shows in use.
                answer = answer_text(ui->ask_conflict(
                    {"/tmp/out/IMG_1000.JPG", false, {4'213'000, 1714557600}, {4'870'000, 1717327800}}));
            if (what == "ask-first")
                wait_for_pipe(argv[3], true);
        });
        std::printf("%s\n", answer.c_str());
        return 0;
    }
    ui->run(job, "Probe", [&] {
        if (what == "conflict" && argc >= 4)
            answer = answer_text(ui->ask_conflict({argv[2], std::string(argv[3]) == "folder", side(argv[2]),
                                                   side(argc > 4 ? argv[4] : nullptr)}));
        else if (what == "folder" && argc == 4)
            answer = ui->choose_other_folder(argv[2], argv[3]).value_or("none");
    });
    if (what == "notify" && argc == 4)
        ui->notify_done(argv[2], argv[3]);
    std::printf("%s\n", answer.c_str());
    return 0;
}
