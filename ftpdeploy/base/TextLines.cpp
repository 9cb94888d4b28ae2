/*
 * One walk over the text by offset finds each line; split collects what that walk hands out and
 * afterHeader checks the first of the collected lines, so all three share the same rules for line
 * ends.
 */
#include "base/TextLines.h"

namespace ftpdeploy {

void TextLines::each(const std::string& cText, const std::function<void(const std::string&)>& fnLine) {
    std::string cLine;
    std::size_t nStart = 0;
    while (nStart < cText.size()) {
        std::size_t nEnd = cText.find('\n', nStart);
        // A last line without "\n" runs to the end of the text, so "a\r\nb" gives "a" and "b".
        cLine.assign(cText, nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        nStart = nEnd == std::string::npos ? cText.size() : nEnd + 1;
        if (!cLine.empty() && cLine.back() == '\r') {
            cLine.pop_back();
        }
        // cLine is reused for the next line, so fnLine must copy what it wants to keep.
        fnLine(cLine);
    }
}

std::vector<std::string> TextLines::split(const std::string& cText) {
    std::vector<std::string> aLines;
    each(cText, [&](const std::string& cLine) { aLines.push_back(cLine); });
    return aLines;
}

bool TextLines::afterHeader(const std::string& cText, const std::string& cHeader,
                            std::vector<std::string>& aLines) {
    aLines = split(cText);
    // The whole first line must equal cHeader; on false, aLines still holds the lines that were
    // split.
    if (aLines.empty() || aLines.front() != cHeader) {
        return false;
    }
    aLines.erase(aLines.begin());
    return true;
}

}  // namespace ftpdeploy
