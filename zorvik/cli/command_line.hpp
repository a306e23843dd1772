// The four command lines that the file manager's menu starts, turned into one request each.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zorvik {

// zorvik URI...: one window for each
struct OpenRequest {
    std::vector<std::string> archives;
};

// zorvik URI... --add-to ARCHIVE
struct AddToRequest {
    std::vector<std::string> inputs;
    std::string archive;
};

// zorvik --default-dir=DIR --add URI...
struct AddDialogRequest {
    std::string default_dir;
    std::vector<std::string> inputs;
};

// zorvik URI [--extract-to=] [URI --extract-to=]... --extract-to=DEST
struct ExtractRequest {
    struct Item {
        std::string archive;
        std::string destination;
    };
    std::vector<Item> items;
};

struct HelpRequest {};

using Request = std::variant<OpenRequest, AddToRequest, AddDialogRequest, ExtractRequest, HelpRequest>;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Arguments without the program name. Throws UsageError for anything that is not one of the forms.
Request parse_command_line(const std::vector<std::string> &args);

extern const char usage_text[];

} // namespace zorvik
