#include "Console.h"

namespace ftpdeploy {

namespace {

// Shorter secrets would blot out ordinary words; they never reach a line anyway.
constexpr std::size_t nShortestHidden = 4;

}  // namespace

Console::Console(std::FILE* oOut, std::FILE* oErr) : _Out(oOut), _Err(oErr) {}

void Console::hide(const std::string& cSecret) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Secret = cSecret.size() >= nShortestHidden ? cSecret : std::string();
}

void Console::line(const std::string& cText) {
    write(_Out, cText);
}

void Console::error(const std::string& cText) {
    write(_Err, cText);
}

void Console::write(std::FILE* oStream, const std::string& cText) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    std::string cLine;
    for (char cChar : cText) {
        // One line stays one line.
        cLine += (cChar == '\r' || cChar == '\n') ? ' ' : cChar;
    }
    if (!_Secret.empty()) {
        std::size_t nAt = 0;
        while ((nAt = cLine.find(_Secret, nAt)) != std::string::npos) {
            cLine.replace(nAt, _Secret.size(), "***");
            nAt += 3;
        }
    }
    cLine += '\n';
    // Both streams may be one pipe: flush the other first to keep the order.
    std::fflush(oStream == _Out ? _Err : _Out);
    std::fwrite(cLine.data(), 1, cLine.size(), oStream);
    std::fflush(oStream);
}

}  // namespace ftpdeploy
