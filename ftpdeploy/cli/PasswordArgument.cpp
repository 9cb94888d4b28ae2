/*
 * Overwrites the password in the argument memory itself, so the caller must pass writable
 * originals and must have copied the value before. A single argument is compared with the prefix
 * and cleared behind it. A whole command line is scanned by its quoting rules first, because
 * quotes and backslashes make the raw text differ from the argument it stands for. Templates serve
 * the narrow and the wide forms with the same code.
 */
#include "cli/PasswordArgument.h"

#include <cstddef>

namespace ftpdeploy {

namespace {

constexpr char cPrefix[] = "-Password=";
// Without the closing NUL, which sizeof counts: 10 characters.
constexpr std::size_t nPrefix = sizeof(cPrefix) - 1;

template <typename Char>
bool isBlank(Char cChar) {
    return cChar == Char(' ') || cChar == Char('\t');
}

template <typename Char>
void forgetArgument(Char* cArgument) {
    if (cArgument == nullptr) {
        return;
    }
    // An argument shorter than the prefix differs at its own NUL, so the comparison does not read
    // past its end.
    for (std::size_t nAt = 0; nAt < nPrefix; ++nAt) {
        if (cArgument[nAt] != Char(cPrefix[nAt])) {
            return;
        }
    }
    for (Char* pAt = cArgument + nPrefix; *pAt != Char(0); ++pAt) {
        *pAt = Char(0);
    }
}

// Follows the splitting rules of rtq::WindowsArguments, keeping only how far
// an argument reaches and whether its value begins with the prefix.
template <typename Char>
class CommandLineScan {
public:
    explicit CommandLineScan(Char* cLine) : _Line(cLine) {}

    // Each round starts on a character that is not blank, so readArgument moves _At forward and
    // the loop ends at the NUL.
    void forget() {
        if (_Line == nullptr) {
            return;
        }
        skipProgram();
        while (true) {
            while (isBlank(_Line[_At])) {
                ++_At;
            }
            if (_Line[_At] == Char(0)) {
                return;
            }
            readArgument();
        }
    }

private:
    // Quotes only toggle here and a backslash is an ordinary character, unlike in the arguments
    // that follow.
    void skipProgram() {
        bool bQuoted = false;
        for (; _Line[_At] != Char(0) && (bQuoted || !isBlank(_Line[_At])); ++_At) {
            if (_Line[_At] == Char('"')) {
                bQuoted = !bQuoted;
            }
        }
    }

    // One character of the argument as split; nRawEnd: where its raw text ends.
    void take(Char cChar, std::size_t nRawEnd) {
        // Only the first nPrefix characters are compared; later ones are dropped, so no copy of
        // the password arises.
        if (_Taken < nPrefix) {
            _Matches = _Matches && cChar == Char(cPrefix[_Taken]);
            if (++_Taken == nPrefix) {
                _ValueAt = nRawEnd;
            }
        }
    }

    void readArgument() {
        _Taken = 0;
        _Matches = true;
        _ValueAt = 0;
        bool bQuoted = false;
        while (_Line[_At] != Char(0) && (bQuoted || !isBlank(_Line[_At]))) {
            std::size_t nSlashes = 0;
            while (_Line[_At] == Char('\\')) {
                ++nSlashes;
                ++_At;
            }
            if (_Line[_At] == Char('"')) {
                // Before a quote two backslashes stand for one, and an odd one left over makes the
                // quote a literal character.
                for (std::size_t nSlash = 0; nSlash < nSlashes / 2; ++nSlash) {
                    take(Char('\\'), _At);
                }
                if (nSlashes % 2 == 1) {
                    take(Char('"'), ++_At);
                } else if (bQuoted && _Line[_At + 1] == Char('"')) {
                    // Inside quotes a doubled quote is one literal quote, and the quoting goes on.
                    _At += 2;
                    take(Char('"'), _At);
                } else {
                    bQuoted = !bQuoted;
                    ++_At;
                }
            } else if (nSlashes > 0) {
                for (std::size_t nSlash = 0; nSlash < nSlashes; ++nSlash) {
                    take(Char('\\'), _At);
                }
            } else {
                take(_Line[_At], _At + 1);
                ++_At;
            }
        }
        if (_Taken == nPrefix && _Matches) {
            // Blanks keep the line's length and let the scan reach later arguments, where a NUL
            // would cut it off. For -Password="a b" the value starts at the quote, so five
            // characters are blanked.
            for (std::size_t nAt = _ValueAt; nAt < _At; ++nAt) {
                _Line[nAt] = Char(' ');
            }
        }
    }

    Char* _Line;
    std::size_t _At = 0;
    std::size_t _Taken = 0;
    bool _Matches = true;
    std::size_t _ValueAt = 0;
};

}  // namespace

void PasswordArgument::forget(char* cArgument) {
    forgetArgument(cArgument);
}

void PasswordArgument::forget(wchar_t* cArgument) {
    forgetArgument(cArgument);
}

void PasswordArgument::forgetInCommandLine(char* cLine) {
    CommandLineScan<char>(cLine).forget();
}

void PasswordArgument::forgetInCommandLine(wchar_t* cLine) {
    CommandLineScan<wchar_t>(cLine).forget();
}

}  // namespace ftpdeploy
