// Reading back what the recording archive manager received.
#pragma once

#include <string>
#include <vector>

namespace zv::test {

using Argv = std::vector<std::string>;

// Every complete record in the file, in order of the starts; a missing file gives none.
std::vector<Argv> read_records(const std::string &path);

// Waits (running the default main context) until the file holds at least count records, at most
// timeout_ms; gives whatever is there at the end.
std::vector<Argv> wait_for_records(const std::string &path, size_t count, int timeout_ms = 10000);

// A fresh record file path in a private temporary folder, with ZV_RECORD_FILE set to it and the
// recording zorvik's folder put first on PATH. The folder is removed by the destructor.
class RecordingZorvik {
public:
    RecordingZorvik();
    ~RecordingZorvik();
    RecordingZorvik(const RecordingZorvik &) = delete;
    RecordingZorvik &operator=(const RecordingZorvik &) = delete;

    const std::string &path() const { return path_; }
    const std::string &dir() const { return dir_; }
    std::vector<Argv> records() const { return read_records(path_); }
    std::vector<Argv> wait(size_t count, int timeout_ms = 10000) const
    {
        return wait_for_records(path_, count, timeout_ms);
    }

private:
    std::string dir_;
    std::string path_;
    std::string old_path_env_;
};

} // namespace zv::test
