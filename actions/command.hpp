// The archive manager's command line: the argument vector it is started with, and the text that a
// trace line shows for it. The text is what the command was written as before it became a vector
// (each text from the file system shell-quoted, the spacing of each action's own), so the traces
// read as they always have; zorvik receives exactly the arguments that text splits into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

namespace zv {

class Command {
public:
    explicit Command(const char *program);

    // An argument that is literal followed by value, written in the text as before, literal as it
    // stands and value shell-quoted. An empty value is quoted too ('').
    void add_quoted(const char *before, std::string_view literal, std::string_view value);
    // An argument written in the text exactly as it is (an option, a bare "--extract-to=").
    void add_literal(const char *before, std::string_view literal);
    // Text that follows the last argument in the trace and stands for no argument.
    void set_tail(const char *tail) { tail_ = tail; }

    const std::vector<std::string> &argv() const { return args_; }
    // The command as one text, for the traces.
    std::string text() const;

private:
    struct Piece {
        const char *before;
        std::size_t literal; // leading bytes written as they are; the rest is quoted
        bool quoted;
    };
    std::vector<std::string> args_;
    std::vector<Piece> pieces_;
    const char *tail_ = "";
};

} // namespace zv
