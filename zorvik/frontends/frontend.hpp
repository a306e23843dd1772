// What the user sees: windows when a display is there, standard output and error otherwise. The
// work itself never knows which.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorvik/engine/formats.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/engine/listing.hpp"

namespace zorvik {

// What the --add dialog gives back.
struct AddChoice {
    std::string folder;
    std::string name;          // without extension
    std::string extension;     // one of add_dialog_formats() (zorvik/engine/formats.hpp)
    std::string password = {}; // empty for none; only formats that take one (takes_password)
    bool zipcrypto = false;    // the password's cipher: ZipCrypto instead of AES-256 (AddOptions)
    Level level = Level::normal;
    uint64_t volume_size = 0; // bytes a volume, 0 for one file; only formats that split
    // In the proposal: the folder of the files to compress, offered beside the one proposed.
    std::string files_folder = {};
};

struct OpenedArchive {
    std::string path; // local path
    std::vector<ListedEntry> entries;
    bool changeable = false; // of a type that is written here: entries can be added and deleted
    // The code page that the zip names which are not UTF-8 were read in; empty when all were.
    std::string name_encoding = {};
};

// What an archive window asks of the work. A selection is a list of entry names (folders stand for
// everything under them); an empty one means the whole archive.
struct ArchiveActions {
    // Extracts into `folder`; gives the exit status.
    std::function<int(const std::string &archive, const std::string &folder,
                      const std::vector<std::string> &selection)>
        extract;
    // Extracts into a private temporary folder, to be opened or dragged elsewhere: the local paths
    // of the selected entries there, or nothing when it failed (the failure has been shown).
    std::function<std::optional<std::vector<std::string>>(const std::string &archive,
                                                          const std::vector<std::string> &selection)>
        extract_private;
    // Adds the files and folders at `paths` (local) as --add-to does, asking about names the archive
    // holds already: its entries read anew, or nothing when it is unchanged (a failure has been
    // shown).
    std::function<std::optional<std::vector<ListedEntry>>(const std::string &archive,
                                                          const std::vector<std::string> &paths)>
        add;
    // Deletes the selected entries: the archive's entries read anew, or nothing as for add.
    std::function<std::optional<std::vector<ListedEntry>>(const std::string &archive,
                                                          const std::vector<std::string> &selection)>
        remove;
    // Reads every entry in full and shows what is damaged, or that nothing is.
    std::function<void(const std::string &archive)> test;
    // The user picked another code page for the names that are not UTF-8: the entries read
    // anew, which the later extractions of the window also use; nothing when reading failed (the
    // failure has been shown).
    std::function<std::optional<std::vector<ListedEntry>>(const std::string &archive,
                                                          const std::string &name_encoding)>
        read_names_in;
    // The window of `archive` closed: its private folders go.
    std::function<void(const std::string &archive)> closed;
};

class Frontend {
public:
    virtual ~Frontend() = default;

    // Runs `work`; a progress window with Cancel appears when it takes longer than half a second.
    // Exceptions from `work` come out of here.
    virtual void run(Job &job, const std::string &title, const std::function<void()> &work) = 0;

    // Failures, with a heading that says what could not be done.
    virtual void show_errors(const std::string &heading, const std::vector<std::string> &messages) = 0;
    // Things left out of a job that otherwise succeeded.
    virtual void show_notes(const std::string &heading, const std::vector<std::string> &notes) = 0;
    // What a job found when there is nothing wrong to say (an archive tested without damage).
    virtual void show_report(const std::string &heading, const std::string &detail) = 0;

    // The open form: one window per archive, until the last one closes; gives the exit status.
    virtual int show_archives(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions) = 0;

    // The --add dialog; nothing when the user cancels. Throws Failure when nobody can be asked.
    virtual std::optional<AddChoice> ask_add(const AddChoice &proposal) = 0;

    // The name of `question.existing` is taken by what the job is about to write (see
    // ConflictQuestion). Nobody to ask: keep both.
    virtual ConflictAnswer ask_conflict(const ConflictQuestion &question) = 0;

    // `folder` cannot be written (`reason` says why): another folder the user picks, or nothing
    // when the user cancels or nobody can be asked.
    virtual std::optional<std::string> choose_other_folder(const std::string &folder,
                                                           const std::string &reason) = 0;

    // A job that ran for more than a few seconds ended; `made` says what it made in `folder`.
    virtual void notify_done(const std::string &made, const std::string &folder) = 0;

    // Who asks for the password of an encrypted archive, from the job's thread; nobody (the
    // default) when there is nobody to ask, and the job then says so instead of asking.
    using PasswordQuestion = decltype(Job::ask_password);
    virtual PasswordQuestion password_question() { return nullptr; }
};

std::unique_ptr<Frontend> make_headless_frontend();
// A window front end when a display can be opened; otherwise nothing. A stop signal that `process`
// hears ends whatever waits for the user.
std::unique_ptr<Frontend> make_gtk_frontend(const Process &process);

} // namespace zorvik
