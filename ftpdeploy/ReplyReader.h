#pragma once

#include <string>
#include <vector>

namespace ftpdeploy {

// One complete server reply: its code and its lines without line ends.
struct FtpReply {
    int _Code = 0;
    std::vector<std::string> _Lines;

    // The last line, which carries the code: "550 Permission denied."
    std::string text() const { return _Lines.empty() ? std::string() : _Lines.back(); }
};

// Assembles the reply lines that libcurl hands over, multi-line replies
// ("211-Features:" ... "211 End") included.
class ReplyReader {
public:
    void feed(const char* cData, std::size_t nSize);
    void clear();

    const std::vector<FtpReply>& replies() const { return _Replies; }
    // The last nCount replies, oldest first (fewer when there are fewer).
    std::vector<FtpReply> last(std::size_t nCount) const;

private:
    void takeLine(const std::string& cLine);

    std::string _Pending;
    FtpReply _Open;
    bool _InMultiLine = false;
    std::vector<FtpReply> _Replies;
};

}  // namespace ftpdeploy
