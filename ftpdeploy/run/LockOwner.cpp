/*
 * Turns the record of a lock's holder into a short text, reads it back, and words it for a
 * message. The text is a header line and then one "name value" line for each field, and parse()
 * accepts those lines in whatever order they come.
 */
#include "run/LockOwner.h"

#include <algorithm>
#include <map>

#include "base/AsciiText.h"
#include "base/FtpTime.h"
#include "base/RunId.h"
#include "base/TextLines.h"

namespace ftpdeploy {

namespace {

const std::string cHeader = "ftpdeploy-lock 1";

// A host name goes on one line of its own.
std::string oneLine(std::string cText) {
    // A line break inside the host would start a line of its own, which parse() would take for
    // another field: "a\nrun x" becomes "a?run x".
    std::replace_if(cText.begin(), cText.end(),
                    [](char cChar) { return AsciiText::hasControlCharacter(std::string(1, cChar)); },
                    '?');
    return cText;
}

}  // namespace

std::string LockOwner::text() const {
    return cHeader + "\nhost " + oneLine(_Host) + "\nprocess " + std::to_string(_ProcessId) +
           "\nrun " + _RunId + "\ntime " + FtpTime::format(_Time) + "\n";
}

bool LockOwner::parse(const std::string& cText) {
    std::map<std::string, std::string> aFields;
    std::vector<std::string> aLines;
    if (!TextLines::afterHeader(cText, cHeader, aLines)) {
        return false;
    }
    for (const std::string& cLine : aLines) {
        // Split at the first blank only, so "host my pc" gives "my pc". A repeated name keeps its
        // last value.
        std::size_t nBlank = cLine.find(' ');
        if (nBlank == std::string::npos) {
            return false;
        }
        aFields[cLine.substr(0, nBlank)] = cLine.substr(nBlank + 1);
    }
    std::uint64_t nProcess = 0;
    // Filled aside, so a refused text leaves this object as it was.
    LockOwner oOwner;
    if (aFields["host"].empty() || !AsciiText::parseNumber(aFields["process"], nProcess) ||
        !RunId::isValid(aFields["run"]) || !FtpTime::parse(aFields["time"], oOwner._Time)) {
        return false;
    }
    oOwner._Host = aFields["host"];
    oOwner._ProcessId = static_cast<long>(nProcess);
    oOwner._RunId = aFields["run"];
    *this = oOwner;
    return true;
}

std::string LockOwner::describe() const {
    std::string cTime = FtpTime::format(_Time);
    // Cut by position from fourteen digits: "20240131120500" becomes "2024-01-31 12:05:00".
    std::string cShown = cTime.substr(0, 4) + "-" + cTime.substr(4, 2) + "-" + cTime.substr(6, 2) +
                         " " + cTime.substr(8, 2) + ":" + cTime.substr(10, 2) + ":" +
                         cTime.substr(12, 2);
    return "run " + _RunId + " of " + _Host + " (process " + std::to_string(_ProcessId) +
           ") since " + cShown + " UTC";
}

}  // namespace ftpdeploy
