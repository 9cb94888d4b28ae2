/*
 * Makes the run's short-lived file names and recognises such names in a listing. Both kinds are
 * built as prefix, run id, "-" and number, and kindOf() takes a name apart in that same order, so
 * the two sides must change together. The run id tells a run's own files from those another run
 * left behind.
 */
#include "TemporaryNames.h"

#include <cstdint>

#include "AsciiText.h"
#include "RemotePath.h"
#include "RunId.h"

namespace ftpdeploy {

namespace {

constexpr const char* cUploadPrefix = ".ftpdeploy-tmp-";
constexpr const char* cAsidePrefix = ".ftpdeploy-old-";

bool startsWith(const std::string& cText, const std::string& cPrefix) {
    return cText.compare(0, cPrefix.size(), cPrefix) == 0;
}

}  // namespace

TemporaryNames::TemporaryNames(std::string cRunId) : _RunId(std::move(cRunId)) {}

std::string TemporaryNames::next(const std::string& cFolder, const char* cPrefix) {
    // One atomic counter serves both kinds, so concurrent callers get different numbers, and the
    // first is 1.
    std::size_t nNumber = ++_Counter;
    return RemotePath::join(cFolder, cPrefix + _RunId + "-" + std::to_string(nNumber));
}

std::string TemporaryNames::upload(const std::string& cFolder) {
    return next(cFolder, cUploadPrefix);
}

std::string TemporaryNames::aside(const std::string& cFolder) {
    return next(cFolder, cAsidePrefix);
}

TemporaryNames::Kind TemporaryNames::kindOf(const std::string& cName, std::string* pRunId) {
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
    // PREFIX RUNID "-" N, nothing before or after.
    std::string cRest = cName.substr(cPrefix.size());
    // The 2 stands for the "-" and at least one digit; testing the size first also keeps the index
    // within the string.
    if (cRest.size() < RunId::nLength + 2 || cRest[RunId::nLength] != '-') {
        return Kind::None;
    }
    std::string cRunId = cRest.substr(0, RunId::nLength);
    std::uint64_t nNumber = 0;
    // Zero is refused because next() never hands it out.
    if (!RunId::isValid(cRunId) || !AsciiText::parseNumber(cRest.substr(RunId::nLength + 1), nNumber) ||
        nNumber == 0) {
        return Kind::None;
    }
    if (pRunId != nullptr) {
        *pRunId = cRunId;
    }
    return nKind;
}

bool TemporaryNames::isLeftover(const std::string& cName) const {
    std::string cRunId;
    // cRunId is filled in only when a kind was found, so the kind is tested first.
    return kindOf(cName, &cRunId) != Kind::None && cRunId != _RunId;
}

}  // namespace ftpdeploy
