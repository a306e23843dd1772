/*
 * Each argument is kept raw in one vector and its spacing and quoting in a parallel one, so argv()
 * needs no unquoting and text() can rebuild the shell-style line by index.
 */
#include "actions/command.hpp"

#include "common/own.hpp"

namespace zv {

Command::Command(const char *program)
{
    args_.emplace_back(program);
    pieces_.push_back(Piece{"", args_.back().size(), false});
}

void Command::add_quoted(const char *before, std::string_view literal, std::string_view value)
{
    std::string argument;
    argument.reserve(literal.size() + value.size());
    argument.append(literal).append(value);
    args_.push_back(std::move(argument));
    // Only the pointer before is stored, so its text must outlive the command. For "--extract-to="
    // the literal is 13 bytes, and text() quotes from byte 13 on.
    pieces_.push_back(Piece{before, literal.size(), true});
}

void Command::add_literal(const char *before, std::string_view literal)
{
    args_.emplace_back(literal);
    pieces_.push_back(Piece{before, literal.size(), false});
}

std::string Command::text() const
{
    std::string text;
    for (std::size_t i = 0; i < args_.size(); ++i) {
        const std::string &argument = args_[i];
        const Piece &piece = pieces_[i];
        text.append(piece.before);
        text.append(argument, 0, piece.literal);
        if (piece.quoted) {
            // With an empty value this points at the terminating null, which yields ''.
            gstr quoted(g_shell_quote(argument.c_str() + piece.literal));
            text.append(quoted.get());
        }
    }
    text.append(tail_);
    return text;
}

} // namespace zv
