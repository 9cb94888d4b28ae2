#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ftpdeploy {

// One complete server reply: its code and its lines without line ends.
struct FtpReply {
    int _Code = 0;
    // As the server sent them: for reading, never for a message.
    std::vector<std::string> _Lines;
    // What text() masks; set by the reader.
    std::shared_ptr<const std::string> _Secret;

    // The last line as sent, which carries the code: "213 20200102030405".
    std::string line() const { return _Lines.empty() ? std::string() : _Lines.back(); }
    // The last line for messages, the password masked: "550 Permission denied."
    std::string text() const;
};

// Assembles the reply lines that libcurl hands over, multi-line replies
// ("211-Features:" ... "211 End") included.
class ReplyReader {
public:
    // cText with every occurrence of cSecret, whatever its length, as "***".
    static std::string mask(const std::string& cText, const std::string& cSecret);

    // The text that the replies' text() masks: a server may echo the password.
    void hide(std::shared_ptr<const std::string> oSecret) { _Secret = std::move(oSecret); }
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
    std::shared_ptr<const std::string> _Secret;
};

}  // namespace ftpdeploy
