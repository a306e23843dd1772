// A scripted front end: it answers the questions from a script, records what it was asked and
// shown, and plays the user of the archive window with a script of its own, so that the tests
// drive the program's whole path in their own process, windows left out.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "zorvik/frontends/frontend.hpp"

namespace zorvik::test {

struct Question {
    std::string existing;
    bool is_folder;
    bool operator==(const Question &) const = default;
};

void PrintTo(const Question &q, std::ostream *os);

// Answers the conflict questions from a script (keep both once it runs out) and records them.
class ScriptedUser final : public Frontend {
public:
    explicit ScriptedUser(std::deque<ConflictAnswer> answers = {}) : answers_(std::move(answers)) {}

    void run(Job &job, const std::string &title, const std::function<void()> &work) override;
    void show_errors(const std::string &heading, const std::vector<std::string> &messages) override;
    void show_notes(const std::string &heading, const std::vector<std::string> &notes) override;
    void show_report(const std::string &heading, const std::string &detail) override;
    int show_archives(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions) override;
    std::optional<AddChoice> ask_add(const AddChoice &proposal) override;
    ConflictAnswer ask_conflict(const ConflictQuestion &q) override;
    std::optional<std::string> choose_other_folder(const std::string &, const std::string &) override;
    void notify_done(const std::string &, const std::string &) override {}

    std::vector<Question> asked;
    std::vector<std::pair<ConflictSide, ConflictSide>> sides; // what each question showed: old, new
    std::vector<std::string> errors;                          // headings and messages, in order
    std::vector<std::string> reports;                         // headings and details of show_report
    std::vector<std::string> titles;                          // of the jobs run
    std::optional<AddChoice> add_choice;
    std::optional<AddChoice> proposed; // what the add dialog was opened with
    // What the user does in the archive windows; they close when it returns.
    std::function<void(const std::vector<OpenedArchive> &, const ArchiveActions &)> in_windows;

private:
    std::deque<ConflictAnswer> answers_;
};

// The program's path from a command line, with `ui` as its front end.
int run_as(Frontend &ui, const std::vector<std::string> &args);

// What an archive holds, entry name -> content ("/" for a folder), read with libarchive.
std::map<std::string, std::string> contents(const std::string &path);

} // namespace zorvik::test
