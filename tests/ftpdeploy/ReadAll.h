#pragma once

#include <cstdio>
#include <string>

namespace ftpdeploy {

// Everything written to a temporary file so far.
inline std::string readAll(std::FILE* oFile) {
    std::string cText;
    std::rewind(oFile);
    for (int nChar = std::fgetc(oFile); nChar != EOF; nChar = std::fgetc(oFile)) {
        cText += static_cast<char>(nChar);
    }
    return cText;
}

}  // namespace ftpdeploy
