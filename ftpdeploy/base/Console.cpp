#include "base/Console.h"

#include "base/AsciiText.h"

namespace ftpdeploy {

Console::Console(std::FILE* oOut, std::FILE* oErr) : _Out(oOut), _Err(oErr) {}

void Console::line(const std::string& cText) {
    write(_Out, cText);
}

void Console::error(const std::string& cText) {
    write(_Err, cText);
}

void Console::write(std::FILE* oStream, const std::string& cText) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    // One line stays one line, and what a server or another run wrote into
    // it (replies, names, a lock's owner, libcurl's texts) can neither move
    // the cursor nor fake a line: only this line end reaches the terminal.
    std::string cLine = AsciiText::escaped(cText, false) + '\n';
    // Both streams may be one pipe: flush the other first to keep the order.
    std::fflush(oStream == _Out ? _Err : _Out);
    std::fwrite(cLine.data(), 1, cLine.size(), oStream);
    std::fflush(oStream);
}

}  // namespace ftpdeploy
