/*
 * Makes ids of nLength random lower case letters and digits, and checks whether a text has that
 * form.
 */
#include "base/RunId.h"

#include <cstdint>
#include <random>

namespace ftpdeploy {

namespace {

constexpr char aAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned nAlphabet = sizeof(aAlphabet) - 1;

// Must accept exactly the characters of aAlphabet, or isValid() would refuse ids that make()
// gives.
bool inAlphabet(char cChar) {
    return (cChar >= 'a' && cChar <= 'z') || (cChar >= '0' && cChar <= '9');
}

}  // namespace

std::string RunId::make() {
    std::random_device oSource;
    // The largest multiple of 36 below 2^32: values above it would favour the first letters.
    constexpr std::uint64_t nLimit = (std::uint64_t{1} << 32) / nAlphabet * nAlphabet;
    std::string cId;
    while (cId.size() < nLength) {
        // Only 4294967292 to 4294967295 are refused; the loop then draws again.
        std::uint64_t nValue = static_cast<std::uint32_t>(oSource());
        if (nValue < nLimit) {
            cId += aAlphabet[nValue % nAlphabet];
        }
    }
    return cId;
}

bool RunId::isValid(const std::string& cText) {
    if (cText.size() != nLength) {
        return false;
    }
    for (char cChar : cText) {
        if (!inAlphabet(cChar)) {
            return false;
        }
    }
    return true;
}

}  // namespace ftpdeploy
