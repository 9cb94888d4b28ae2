/*
 * Turns bytes that arrive in pieces of any size into whole FTP replies. feed() cuts them into
 * lines, takeLine() gathers the lines in _Open and moves a finished reply to _Replies. The secret
 * is attached when a reply opens, so hide() must come before the feed() whose replies it should
 * cover.
 */
#include "remote/ReplyReader.h"

namespace ftpdeploy {

namespace {

// The code of a line that begins with three digits, else 0.
int codeOf(const std::string& cLine) {
    if (cLine.size() < 3) {
        return 0;
    }
    int nCode = 0;
    for (std::size_t nIndex = 0; nIndex < 3; ++nIndex) {
        if (cLine[nIndex] < '0' || cLine[nIndex] > '9') {
            return 0;
        }
        nCode = nCode * 10 + (cLine[nIndex] - '0');
    }
    return nCode;
}

}  // namespace

std::string FtpReply::text() const {
    return _Secret ? ReplyReader::mask(line(), *_Secret) : line();
}

std::string ReplyReader::mask(const std::string& cText, const std::string& cSecret) {
    // An empty secret would be found again at the same place without end.
    if (cSecret.empty()) {
        return cText;
    }
    std::string cResult;
    std::size_t nFrom = 0;
    std::size_t nAt;
    while ((nAt = cText.find(cSecret, nFrom)) != std::string::npos) {
        cResult.append(cText, nFrom, nAt - nFrom);
        cResult += "***";
        nFrom = nAt + cSecret.size();
    }
    cResult.append(cText, nFrom, std::string::npos);
    return cResult;
}

void ReplyReader::feed(const char* cData, std::size_t nSize) {
    _Pending.append(cData, nSize);
    std::size_t nEnd;
    // An unfinished line waits in _Pending: "22" and then "0 Hi\r\n" give the one line "220 Hi".
    while ((nEnd = _Pending.find('\n')) != std::string::npos) {
        std::string cLine = _Pending.substr(0, nEnd);
        _Pending.erase(0, nEnd + 1);
        if (!cLine.empty() && cLine.back() == '\r') {
            cLine.pop_back();
        }
        takeLine(cLine);
    }
}

void ReplyReader::takeLine(const std::string& cLine) {
    int nCode = codeOf(cLine);
    // A bare "220" counts as if a blank followed, so it is a complete reply.
    char cMark = cLine.size() > 3 ? cLine[3] : ' ';
    if (_InMultiLine) {
        _Open._Lines.push_back(cLine);
        // Only the code that opened it, followed by a blank, closes it.
        if (nCode == _Open._Code && cMark == ' ') {
            _Replies.push_back(_Open);
            _Open = FtpReply();
            _InMultiLine = false;
        }
        return;
    }
    // Outside a reply, a line without a code belongs to nothing and is dropped.
    if (nCode == 0) {
        return;
    }
    _Open = FtpReply();
    _Open._Code = nCode;
    _Open._Secret = _Secret;
    _Open._Lines.push_back(cLine);
    if (cMark == '-') {
        _InMultiLine = true;
        return;
    }
    _Replies.push_back(_Open);
    _Open = FtpReply();
}

// _Secret stays, so replies read afterwards are masked as well.
void ReplyReader::clear() {
    _Pending.clear();
    _Open = FtpReply();
    _InMultiLine = false;
    _Replies.clear();
}

std::vector<FtpReply> ReplyReader::last(std::size_t nCount) const {
    // The comparison keeps the unsigned subtraction from wrapping when fewer than nCount replies
    // are there.
    std::size_t nFrom = _Replies.size() > nCount ? _Replies.size() - nCount : 0;
    return std::vector<FtpReply>(_Replies.begin() + static_cast<std::ptrdiff_t>(nFrom),
                                 _Replies.end());
}

}  // namespace ftpdeploy
