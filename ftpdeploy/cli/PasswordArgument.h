#pragma once

namespace ftpdeploy {

// The process's own copies of its arguments, which every local user can read
// while it runs (ps, /proc/PID/cmdline, a process list): the value of the
// -Password option is overwritten in place once the arguments are read.
class PasswordArgument {
public:
    // One argument as split: the bytes after "-Password=" become NULs.
    static void forget(char* cArgument);
    static void forget(wchar_t* cArgument);
    // A whole command line as the Microsoft runtime splits it, the program
    // name first: the raw text of every -Password value becomes blanks.
    static void forgetInCommandLine(char* cLine);
    static void forgetInCommandLine(wchar_t* cLine);
};

}  // namespace ftpdeploy
