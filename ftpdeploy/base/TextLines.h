#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ftpdeploy {

// The lines of a text that the server sent or the tool wrote.
class TextLines {
public:
    // Split at "\n", each without it and without a "\r" before it; no line
    // after a final "\n".
    static std::vector<std::string> split(const std::string& cText);
    // The same lines, each handed to fnLine in turn: no copy of the whole text.
    static void each(const std::string& cText, const std::function<void(const std::string&)>& fnLine);
    // The lines after the first, when that is cHeader; false otherwise.
    static bool afterHeader(const std::string& cText, const std::string& cHeader,
                            std::vector<std::string>& aLines);
};

}  // namespace ftpdeploy
