/*
 * Cuts text into lines with either line end: "a\r\n\nb" gives "a", an empty line and "b", and
 * empty text gives no lines.
 */
#include "TextLines.h"

namespace ftpdeploy {

std::vector<std::string> TextLines::split(const std::string& cText) {
    std::vector<std::string> aLines;
    std::size_t nStart = 0;
    while (nStart < cText.size()) {
        std::size_t nEnd = cText.find('\n', nStart);
        // Without a further "\n", npos as the length takes the rest.
        std::string cLine = cText.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        nStart = nEnd == std::string::npos ? cText.size() : nEnd + 1;
        if (!cLine.empty() && cLine.back() == '\r') {
            cLine.pop_back();
        }
        aLines.push_back(std::move(cLine));
    }
    return aLines;
}

}  // namespace ftpdeploy
