/*
 * Brings the option's text into one normal form, names joined by "/", so that matching is a single
 * comparison of whole paths.
 */
#include "local/SkipRule.h"

#include <vector>

#include "platform/FileNameCase.h"

namespace ftpdeploy {

bool SkipRule::parse(const std::string& cText) {
    std::vector<std::string> aNames;
    std::string cName;
    // One step past the end acts as a closing "/", so the last name takes the same path as the
    // others.
    for (std::size_t nIndex = 0; nIndex <= cText.size(); ++nIndex) {
        char cChar = nIndex < cText.size() ? cText[nIndex] : '/';
        if (cChar == '/' || cChar == '\\') {
            // A lone "." has no separator after it and is refused below.
            if (cName == "." && aNames.empty() && nIndex < cText.size()) {
                // A leading "./" says "below the source", as the path does anyway.
                cName.clear();
                continue;
            }
            if (cName == "." || cName == "..") {
                return false;
            }
            // Empty names vanish: "/data//cache/" becomes "data/cache".
            if (!cName.empty()) {
                aNames.push_back(cName);
            }
            cName.clear();
        } else {
            cName += cChar;
        }
    }
    std::string cPath;
    for (const std::string& cPart : aNames) {
        cPath += (cPath.empty() ? "" : "/") + cPart;
    }
    // Set only on success, so a refused text leaves the former rule in place.
    _Path = cPath;
    return true;
}

bool SkipRule::matches(const std::string& cFolder) const {
    return !_Path.empty() && FileNameCase::same(cFolder, _Path);
}

}  // namespace ftpdeploy
