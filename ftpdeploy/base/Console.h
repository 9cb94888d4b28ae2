#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace ftpdeploy {

// Whole lines to standard output and standard error, flushed one by one so
// that a reader of the pipe sees them as they happen, from any thread. The
// lines are written with their control bytes escaped (AsciiText::escaped);
// texts from the server arrive masked.
class Console {
public:
    Console(std::FILE* oOut, std::FILE* oErr);

    void line(const std::string& cText);
    void error(const std::string& cText);

private:
    void write(std::FILE* oStream, const std::string& cText);

    std::FILE* _Out;
    std::FILE* _Err;
    std::mutex _Lock;
};

}  // namespace ftpdeploy
