/*
 * Converts between lists of arguments and command-line text. When reading, one position moves
 * through the text: split skips blanks and readArgument consumes an argument, in turn, until the
 * end. A whole command line first loses its program name, which follows simpler rules, and the
 * rest goes through split. When writing, quote escapes a single argument, while commandLine joins
 * the program and a parameter string that must already be quoted. No state is kept between calls.
 */
#include "WindowsArguments.h"

namespace rtq {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view cText, std::size_t nAt) {
    while (nAt < cText.size() && isBlank(cText[nAt])) {
        ++nAt;
    }
    return nAt;
}

// Reads one argument from nAt on; nAt ends on the blank or the end after it.
Text readArgument(std::string_view cText, std::size_t& nAt) {
    Text cArgument;
    bool bQuoted = false;
    while (nAt < cText.size() && (bQuoted || !isBlank(cText[nAt]))) {
        std::size_t nSlashes = 0;
        while (nAt < cText.size() && cText[nAt] == '\\') {
            ++nSlashes;
            ++nAt;
        }
        if (nAt < cText.size() && cText[nAt] == '"') {
            // Three backslashes and a quote give one backslash (3 / 2) and a literal quote; two
            // give one backslash, and the quote then opens or closes a part.
            cArgument.append(nSlashes / 2, '\\');
            if (nSlashes % 2 == 1) {
                cArgument += '"';
                ++nAt;
            } else if (bQuoted && nAt + 1 < cText.size() && cText[nAt + 1] == '"') {
                cArgument += '"';
                nAt += 2;
            } else {
                bQuoted = !bQuoted;
                ++nAt;
            }
        } else if (nSlashes > 0) {
            // Not before a quote: literal. What follows is looked at anew.
            cArgument.append(nSlashes, '\\');
        } else {
            cArgument += cText[nAt];
            ++nAt;
        }
    }
    return cArgument;
}

}  // namespace

std::vector<Text> WindowsArguments::split(std::string_view cParameters) {
    std::vector<Text> aArguments;
    std::size_t nAt = skipBlanks(cParameters, 0);
    while (nAt < cParameters.size()) {
        // Starts on a non-blank, so each call consumes at least one character and the loop ends. A
        // bare pair of quotes yields an empty argument.
        aArguments.push_back(readArgument(cParameters, nAt));
        nAt = skipBlanks(cParameters, nAt);
    }
    return aArguments;
}

Text WindowsArguments::quote(std::string_view cArgument) {
    // An empty argument must be quoted, or it would vanish between the blanks. Backslashes alone
    // need no quoting.
    if (!cArgument.empty() && cArgument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return Text(cArgument);
    }
    Text cQuoted = "\"";
    std::size_t nSlashes = 0;
    for (char c : cArgument) {
        if (c == '\\') {
            ++nSlashes;
            continue;
        }
        if (c == '"') {
            // One backslash before a quote becomes three: two for the backslash, one to escape the
            // quote.
            cQuoted.append(2 * nSlashes + 1, '\\');
        } else {
            cQuoted.append(nSlashes, '\\');
        }
        cQuoted += c;
        nSlashes = 0;
    }
    // Doubled, so that the closing quote keeps its meaning.
    cQuoted.append(2 * nSlashes, '\\');
    cQuoted += '"';
    return cQuoted;
}

Text WindowsArguments::commandLine(std::string_view cProgram, std::string_view cParameters) {
    Text cLine = "\"";
    cLine += cProgram;
    cLine += '"';
    if (!cParameters.empty() && !isBlank(cParameters.front())) {
        cLine += ' ';
    }
    cLine += cParameters;
    return cLine;
}

std::vector<Text> WindowsArguments::splitCommandLine(std::string_view cCommandLine) {
    Text cProgram;
    bool bQuoted = false;
    std::size_t nAt = 0;
    // A backslash is an ordinary character here, so a quoted folder path ending in one still
    // closes at its quote.
    for (; nAt < cCommandLine.size() && (bQuoted || !isBlank(cCommandLine[nAt])); ++nAt) {
        if (cCommandLine[nAt] == '"') {
            bQuoted = !bQuoted;
        } else {
            cProgram += cCommandLine[nAt];
        }
    }
    std::vector<Text> aArguments = split(cCommandLine.substr(nAt));
    // The program name is present even when empty: an empty command line gives one empty element.
    aArguments.insert(aArguments.begin(), std::move(cProgram));
    return aArguments;
}

}  // namespace rtq
