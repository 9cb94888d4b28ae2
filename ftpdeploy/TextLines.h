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
};

}  // namespace ftpdeploy
