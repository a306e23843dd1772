// Asks one of the window front end's questions from a job's worker thread, as the jobs do, and
// prints the answer, so that the windows test can check each answer the user gives.
//   ui_probe conflict PATH file|folder   → "replace|keep_both|skip one|all"
//   ui_probe folder PATH REASON          → the folder picked, or "none"
//   ui_probe notify TEXT FOLDER          → the notification of a finished job
//   ui_probe reading ARCHIVE HOLD        → the listing's reading window, until the pipe HOLD is closed
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <string>

#include "zorvik/app.hpp"
#include "zorvik/frontend.hpp"

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::string what = argv[1];
    const zorvik::Process process;
    auto ui = zorvik::make_gtk_frontend(process);
    if (!ui)
        return 3;
    zorvik::Job job;
    std::string answer;
    // The program refuses a pipe in an archive's place at once, so a real listing cannot be held
    // open long enough to be seen: this job reads a pipe instead, under the program's own title.
    if (what == "reading") {
        ui->run(job, zorvik::reading_title(argv[2]), [&] {
            const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
            char buf[64];
            while (fd >= 0 && read(fd, buf, sizeof buf) > 0) {}
            if (fd >= 0)
                close(fd);
        });
        return 0;
    }
    ui->run(job, "Probe", [&] {
        if (what == "conflict") {
            const auto a = ui->ask_conflict(argv[2], std::string(argv[3]) == "folder");
            static const char *const names[] = {"replace", "keep_both", "skip"};
            answer = std::string(names[int(a.choice)]) + (a.for_all ? " all" : " one");
        } else if (what == "folder") {
            answer = ui->choose_other_folder(argv[2], argv[3]).value_or("none");
        }
    });
    if (what == "notify")
        ui->notify_done(argv[2], argv[3]);
    std::printf("%s\n", answer.c_str());
    return 0;
}
