#include "remote/FtpFeatures.h"

#include "base/AsciiText.h"

namespace ftpdeploy {

void FtpFeatures::read(const FtpReply& oReply) {
    _Names.clear();
    if (oReply._Code != 211) {
        return;
    }
    // The lines between the first and the last name one feature each,
    // its name first: " MLST type*;size*;modify*;".
    for (std::size_t nIndex = 1; nIndex + 1 < oReply._Lines.size(); ++nIndex) {
        const std::string& cLine = oReply._Lines[nIndex];
        std::size_t nStart = cLine.find_first_not_of(' ');
        if (nStart == std::string::npos) {
            continue;
        }
        std::size_t nEnd = cLine.find(' ', nStart);
        std::string cName = cLine.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        _Names.insert(AsciiText::upper(cName));
    }
}

}  // namespace ftpdeploy
