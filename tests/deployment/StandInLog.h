#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace rtq::test {

// The starts of the stand-in tool, read back from its log.
struct StandInStart {
    std::string cTool;
    std::vector<std::string> aArguments;
    std::optional<std::string> cRawCommandLine;
    long nProcessId = 0;
};

inline std::vector<StandInStart> readStandInLog(const std::string& cFile) {
    std::vector<StandInStart> aStarts;
    std::ifstream oIn(cFile, std::ios::binary);
    std::string cKind;
    while (oIn >> cKind) {
        if (cKind == "start") {
            aStarts.emplace_back();
            oIn.get();
            continue;
        }
        std::size_t nLength = 0;
        oIn >> nLength;
        oIn.get();
        // The length, not a line end, bounds the text, so an argument that holds spaces or
        // newlines comes back whole.
        std::string cText(nLength, '\0');
        oIn.read(cText.data(), static_cast<std::streamsize>(nLength));
        oIn.get();
        // An entry ahead of the first start has no record to fill, so reading ends there.
        if (aStarts.empty()) {
            break;
        }
        if (cKind == "tool") {
            aStarts.back().cTool = cText;
        } else if (cKind == "arg") {
            aStarts.back().aArguments.push_back(cText);
        } else if (cKind == "raw") {
            aStarts.back().cRawCommandLine = cText;
        } else if (cKind == "pid") {
            aStarts.back().nProcessId = std::stol(cText);
        }
    }
    return aStarts;
}

}  // namespace rtq::test
