#pragma once

#include <string>
#include <vector>

namespace ftpdeploy {

// The lines of a text that the server sent or the tool wrote.
class TextLines {
public:
    // Split at "\n", each without it and without a "\r" before it; no line
    // after a final "\n".
    static std::vector<std::string> split(const std::string& cText);
    // The lines after the first, when that is cHeader; false otherwise.
    static bool afterHeader(const std::string& cText, const std::string& cHeader,
                            std::vector<std::string>& aLines);
};

}  // namespace ftpdeploy
