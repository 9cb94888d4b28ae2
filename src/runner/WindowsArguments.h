#pragma once

#include <string_view>
#include <vector>

#include "common/Text.h"

namespace rtq {

// Command-line arguments by the rules of the Microsoft C runtime (Visual C++
// 2008 and later), so that a tool receives the same arguments whether it is
// started on Windows or on POSIX:
// - blanks (space, tab) outside double quotes separate arguments;
// - a double quote starts or ends a quoted part, which may sit inside an
//   argument; inside a quoted part two double quotes give one literal quote;
// - 2n backslashes before a double quote give n backslashes and the quote
//   keeps its meaning; 2n+1 give n backslashes and a literal quote;
// - other backslashes are literal;
// - an unclosed quoted part runs to the end of the text.
class WindowsArguments {
public:
    // The arguments of a parameter string, which has no program name at its
    // head. Blanks before, between and after the arguments separate only:
    // the parameter strings of the executers begin with a blank, and an empty
    // or all-blank string has no arguments.
    static std::vector<Text> split(std::string_view cParameters);

    // cArgument written so that split gives it back as one argument: as it
    // stands when nothing in it needs quoting, else in double quotes with
    // quotes and the backslashes before them escaped.
    static Text quote(std::string_view cArgument);

    // The command line that starts cProgram with cParameters: the program
    // always in double quotes (a path with blanks must never be taken for a
    // shorter program), then the parameters unchanged. A blank goes between
    // them only when the parameters do not begin with one, since the runtime
    // would read the first argument as part of the program name.
    static Text commandLine(std::string_view cProgram, std::string_view cParameters);

    // A whole command line as the runtime reads it: the program name first
    // (quotes group there but nothing is escaped), then split's arguments.
    static std::vector<Text> splitCommandLine(std::string_view cCommandLine);
};

}  // namespace rtq
