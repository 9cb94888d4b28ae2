/*
 * Describes an SSH host key from its raw blob: the type comes from the blob's first field, the
 * fingerprint from a SHA-256 digest of the whole blob. Both answer with a placeholder text instead
 * of failing when the blob or the digest is unusable. The two base64 functions keep no state and
 * undo each other, with or without padding.
 */
#include "remote/HostKey.h"

#include "platform/Sha256.h"

namespace ftpdeploy {

std::string HostKey::type() const {
    // A string of SSH's wire format: four bytes of length, big-endian, then the text.
    if (_Blob.size() < 4) {
        return "unknown";
    }
    std::size_t nLength = 0;
    for (int nByte = 0; nByte < 4; ++nByte) {
        // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
        // set all the higher bits.
        nLength = (nLength << 8) | static_cast<unsigned char>(_Blob[nByte]);
    }
    // The length is the server's claim, so it is held against the bytes left; the subtraction
    // cannot wrap after the size check above. Bytes 00 00 00 0b give 11, the length of
    // "ssh-ed25519".
    if (nLength == 0 || nLength > 64 || nLength > _Blob.size() - 4) {
        return "unknown";
    }
    std::string cType = _Blob.substr(4, nLength);
    for (unsigned char nChar : cType) {
        if (nChar < 0x21 || nChar > 0x7e) {
            return "unknown";
        }
    }
    return cType;
}

std::string HostKey::fingerprint() const {
    std::string cDigest = Sha256::digest(_Blob);
    return cDigest.empty() ? std::string("(no SHA256 digest)") : "SHA256:" + base64(cDigest, false);
}

std::string HostKey::fromBase64(const std::string& cText) {
    std::string cData;
    unsigned nBits = 0;
    int nCount = 0;
    for (char cChar : cText) {
        int nValue = -1;
        if (cChar >= 'A' && cChar <= 'Z') {
            nValue = cChar - 'A';
        } else if (cChar >= 'a' && cChar <= 'z') {
            nValue = cChar - 'a' + 26;
        } else if (cChar >= '0' && cChar <= '9') {
            nValue = cChar - '0' + 52;
        } else if (cChar == '+') {
            nValue = 62;
        } else if (cChar == '/') {
            nValue = 63;
        } else {
            continue;  // line breaks and padding
        }
        // At most 12 low bits count at a time, so older bits may run off the top. "TWE=": 19 and
        // 22 make 12 bits, giving 0x4d with 4 left over; 4 then makes 10 bits, giving 0x61, and
        // the last 2 are dropped.
        nBits = (nBits << 6) | static_cast<unsigned>(nValue);
        nCount += 6;
        if (nCount >= 8) {
            nCount -= 8;
            cData += static_cast<char>((nBits >> nCount) & 0xff);
        }
    }
    return cData;
}

std::string HostKey::base64(const std::string& cData, bool bPadding) {
    static const char* cAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string cText;
    std::size_t nAt = 0;
    // Adding to nAt, not subtracting from size(), keeps data under two bytes from wrapping.
    for (; nAt + 2 < cData.size(); nAt += 3) {
        unsigned nBits = (static_cast<unsigned char>(cData[nAt]) << 16) |
                         (static_cast<unsigned char>(cData[nAt + 1]) << 8) |
                         static_cast<unsigned char>(cData[nAt + 2]);
        for (int nShift = 18; nShift >= 0; nShift -= 6) {
            cText += cAlphabet[(nBits >> nShift) & 63];
        }
    }
    // One byte left gives two characters, two give three, with zero bits filling the last: "M"
    // becomes "TQ", or "TQ==" padded.
    std::size_t nLeft = cData.size() - nAt;
    if (nLeft > 0) {
        unsigned nBits = static_cast<unsigned char>(cData[nAt]) << 16;
        if (nLeft == 2) {
            nBits |= static_cast<unsigned char>(cData[nAt + 1]) << 8;
        }
        cText += cAlphabet[(nBits >> 18) & 63];
        cText += cAlphabet[(nBits >> 12) & 63];
        if (nLeft == 2) {
            cText += cAlphabet[(nBits >> 6) & 63];
        }
        if (bPadding) {
            cText.append(3 - nLeft, '=');
        }
    }
    return cText;
}

}  // namespace ftpdeploy
