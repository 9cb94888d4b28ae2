#include "remote/SshAgent.h"

#include "remote/HostKey.h"

namespace ftpdeploy {

namespace {

constexpr unsigned char nIdentitiesAnswer = 12;

bool readNumber(const std::string& cData, std::size_t& nAt, std::size_t& nValue) {
    if (cData.size() < nAt + 4) {
        return false;
    }
    nValue = 0;
    for (int nByte = 0; nByte < 4; ++nByte) {
        nValue = (nValue << 8) | static_cast<unsigned char>(cData[nAt + nByte]);
    }
    nAt += 4;
    return true;
}

}  // namespace

bool SshAgent::readIdentities(const std::string& cAnswer, std::vector<std::string>& aTypes) {
    aTypes.clear();
    std::size_t nAt = 1;
    std::size_t nKeys = 0;
    if (cAnswer.empty() || static_cast<unsigned char>(cAnswer[0]) != nIdentitiesAnswer ||
        !readNumber(cAnswer, nAt, nKeys) || nKeys > 1024) {
        return false;
    }
    for (std::size_t nKey = 0; nKey < nKeys; ++nKey) {
        // The key blob, then its comment.
        for (int nPart = 0; nPart < 2; ++nPart) {
            std::size_t nLength = 0;
            if (!readNumber(cAnswer, nAt, nLength) || nLength > cAnswer.size() - nAt) {
                return false;
            }
            if (nPart == 0) {
                aTypes.push_back(HostKey(cAnswer.substr(nAt, nLength)).type());
            }
            nAt += nLength;
        }
    }
    return true;
}

}  // namespace ftpdeploy
