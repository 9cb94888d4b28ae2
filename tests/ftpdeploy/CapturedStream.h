#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace ftpdeploy {

// A file that catches what a Console writes. Not std::tmpfile(): msvcrt
// makes its names in the drive's root, and under Wine it fails when tests
// run at once.
class CapturedStream {
public:
    CapturedStream() {
        std::random_device oRandom;
        _Path = std::filesystem::temp_directory_path() /
                ("ftpdeploy-capture-" + std::to_string(oRandom()) + "-" + std::to_string(oRandom()));
        _File = std::fopen(_Path.string().c_str(), "w+b");
        if (_File == nullptr) {
            throw std::runtime_error("cannot create " + _Path.string());
        }
    }
    ~CapturedStream() {
        std::fclose(_File);
        std::error_code oError;
        std::filesystem::remove(_Path, oError);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* get() const { return _File; }

    // Everything written so far.
    std::string text() const {
        std::fflush(_File);
        std::string cText;
        std::rewind(_File);
        for (int nChar = std::fgetc(_File); nChar != EOF; nChar = std::fgetc(_File)) {
            cText += static_cast<char>(nChar);
        }
        return cText;
    }

private:
    std::filesystem::path _Path;
    std::FILE* _File = nullptr;
};

}  // namespace ftpdeploy
