/*
 * Builds the names a run uses on the server for a moment and reads them back from a listing.
 * upload() and aside() both go through next(), which joins prefix, run id and a shared counter.
 * kindOf() takes such a name apart again, and isLeftover() uses its run id to tell this run's
 * names from those of others. A change to the form made in next() or markOf() must be matched in
 * kindOf().
 */
#include "names/TemporaryNames.h"

#include <cstdint>

#include "base/AsciiText.h"
#include "base/RemotePath.h"
#include "base/RunId.h"
#include "platform/Sha256.h"

namespace ftpdeploy {

namespace {

constexpr const char* cUploadPrefix = ".ftpdeploy-tmp-";
constexpr const char* cAsidePrefix = ".ftpdeploy-old-";
// Hex digits of the final name's SHA-256: enough that two names of one folder never share one.
constexpr std::size_t nMarkLength = 12;

// A text shorter than the prefix compares as unequal; nothing is read past its end.
bool startsWith(const std::string& cText, const std::string& cPrefix) {
    return cText.compare(0, cPrefix.size(), cPrefix) == 0;
}

}  // namespace

TemporaryNames::TemporaryNames(std::string cRunId) : _RunId(std::move(cRunId)) {}

std::string TemporaryNames::next(const std::string& cFolder, const char* cPrefix,
                                 const std::string& cEnd) {
    // One atomic step that yields the new value, so the first name gets 1 and two threads cannot
    // draw the same number.
    std::size_t nNumber = ++_Counter;
    return RemotePath::join(cFolder, cPrefix + _RunId + "-" + std::to_string(nNumber) + cEnd);
}

std::string TemporaryNames::upload(const std::string& cFolder) {
    return next(cFolder, cUploadPrefix, std::string());
}

std::string TemporaryNames::aside(const std::string& cFinal) {
    return next(RemotePath::parent(cFinal), cAsidePrefix, "-" + markOf(RemotePath::leaf(cFinal)));
}

std::string TemporaryNames::markOf(const std::string& cFinalName) {
    static const char* const cHex = "0123456789abcdef";
    std::string cDigest = Sha256::digest(cFinalName);
    std::string cMark;
    // Each byte adds two digits, 0xA7 giving "a7", so the first 6 bytes fill the 12 digits. An odd
    // nMarkLength would be overshot by one.
    for (std::size_t nAt = 0; nAt < cDigest.size() && cMark.size() < nMarkLength; ++nAt) {
        unsigned char nByte = static_cast<unsigned char>(cDigest[nAt]);
        cMark += cHex[nByte >> 4];
        cMark += cHex[nByte & 0x0F];
    }
    return cMark;
}

// pRunId and pMark are written only when the name is accepted.
TemporaryNames::Kind TemporaryNames::kindOf(const std::string& cName, std::string* pRunId,
                                            std::string* pMark) {
    Kind nKind = Kind::None;
    std::string cPrefix;
    if (startsWith(cName, cUploadPrefix)) {
        nKind = Kind::Upload;
        cPrefix = cUploadPrefix;
    } else if (startsWith(cName, cAsidePrefix)) {
        nKind = Kind::Aside;
        cPrefix = cAsidePrefix;
    } else {
        return Kind::None;
    }
    // PREFIX RUNID "-" N, and for an aside name "-" MARK or nothing after.
    std::string cRest = cName.substr(cPrefix.size());
    // Room for the run id, its "-" and at least one more character; tested first, so the index is
    // in range.
    if (cRest.size() < RunId::nLength + 2 || cRest[RunId::nLength] != '-') {
        return Kind::None;
    }
    std::string cRunId = cRest.substr(0, RunId::nLength);
    std::string cNumber = cRest.substr(RunId::nLength + 1);
    std::string cMark;
    std::size_t nDash = cNumber.find('-');
    // After the run id, "12-0123456789ab" gives the number "12" and that mark. "12-" has an empty
    // mark and is refused, while "12" alone passes.
    if (nKind == Kind::Aside && nDash != std::string::npos) {
        cMark = cNumber.substr(nDash + 1);
        cNumber.resize(nDash);
        bool bHex = cMark.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (cMark.size() != nMarkLength || !bHex) {
            return Kind::None;
        }
    }
    std::uint64_t nNumber = 0;
    // next() counts from 1, so 0 is no number of a run.
    if (!RunId::isValid(cRunId) || !AsciiText::parseNumber(cNumber, nNumber) || nNumber == 0) {
        return Kind::None;
    }
    if (pRunId != nullptr) {
        *pRunId = cRunId;
    }
    if (pMark != nullptr) {
        *pMark = cMark;
    }
    return nKind;
}

bool TemporaryNames::hasReservedForm(const std::string& cName) {
    return startsWith(cName, cUploadPrefix) || startsWith(cName, cAsidePrefix);
}

bool TemporaryNames::isLeftover(const std::string& cName) const {
    std::string cRunId;
    // kindOf() must run first, as it fills cRunId for the comparison.
    return kindOf(cName, &cRunId) != Kind::None && cRunId != _RunId;
}

}  // namespace ftpdeploy
