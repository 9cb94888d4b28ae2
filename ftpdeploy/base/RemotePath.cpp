/*
 * Works on server paths as plain text, without asking the server. resolve() and join() pass
 * through normalise(), which splits the path into names with collapse() and puts them together
 * again; climbsAbove() uses the same split but keeps only its verdict. parent(), leaf() and
 * folderOf() merely cut at the last "/", so they count on a path that is already in that form.
 * url() takes an absolute path and escapes it name by name.
 */
#include "base/RemotePath.h"

#include <array>
#include <cstdio>
#include <vector>

namespace ftpdeploy {

namespace {

// The names of cPath with "." and ".." taken out; false when a ".." found no
// name to take away (it is then dropped).
bool collapse(const std::string& cPath, std::vector<std::string>& aNames) {
    bool bWithin = true;
    std::size_t nStart = 0;
    // "<=" lets the last name end at the end of the text; nStart then passes the size and the loop
    // ends.
    while (nStart <= cPath.size()) {
        std::size_t nEnd = cPath.find('/', nStart);
        if (nEnd == std::string::npos) {
            nEnd = cPath.size();
        }
        std::string cName = cPath.substr(nStart, nEnd - nStart);
        if (cName == "..") {
            // The walk goes on after a climb, but the verdict stays: "/a/../../b" leaves the name
            // "b" and returns false.
            if (aNames.empty()) {
                bWithin = false;
            } else {
                aNames.pop_back();
            }
        } else if (!cName.empty() && cName != ".") {
            aNames.push_back(cName);
        }
        nStart = nEnd + 1;
    }
    return bWithin;
}

// Absolute, single "/" between names, no "/" at the end but for the root.
std::string normalise(const std::string& cPath) {
    std::vector<std::string> aNames;
    // The verdict is not used, so a climb above the root ends at the root: "/../a" becomes "/a".
    collapse(cPath, aNames);
    std::string cResult;
    for (const std::string& cName : aNames) {
        cResult += "/" + cName;
    }
    return cResult.empty() ? "/" : cResult;
}

}  // namespace

std::string RemotePath::resolve(const std::string& cEntry, const std::string& cDest) {
    if (!cDest.empty() && cDest.front() == '/') {
        return normalise(cDest);
    }
    // An empty cDest gives the login folder itself.
    return normalise(cEntry + "/" + cDest);
}

bool RemotePath::climbsAbove(const std::string& cPath) {
    std::vector<std::string> aNames;
    return !collapse(cPath, aNames);
}

std::string RemotePath::join(const std::string& cFolder, const std::string& cRelative) {
    if (cRelative.empty()) {
        return cFolder;
    }
    return normalise(cFolder + "/" + cRelative);
}

std::string RemotePath::parent(const std::string& cPath) {
    std::size_t nSlash = cPath.rfind('/');
    // The root is its own parent, and a name right below it, such as "/a", has the parent "/".
    if (nSlash == std::string::npos || nSlash == 0) {
        return "/";
    }
    return cPath.substr(0, nSlash);
}

std::string RemotePath::folderOf(std::string_view cRelative) {
    std::size_t nSlash = cRelative.rfind('/');
    return std::string(nSlash == std::string_view::npos ? std::string_view() : cRelative.substr(0, nSlash));
}

std::string RemotePath::leaf(std::string_view cPath) {
    std::size_t nSlash = cPath.rfind('/');
    return std::string(nSlash == std::string_view::npos ? cPath : cPath.substr(nSlash + 1));
}

std::string RemotePath::url(const HostAddress& oHost, const std::string& cPath, bool bFolder) {
    // "%2F" makes the path absolute; "/" alone would be relative to the login folder.
    std::string cUrl = oHost.urlScheme() + "://" + oHost.urlAuthority() + "/%2F";
    std::string cName;
    bool bFirst = true;
    // Starts after the leading "/", which "%2F" already stands for. The extra round at the end of
    // the text writes the last name: "/a b/c" ends as "/%2Fa%20b/c".
    for (std::size_t nIndex = 1; nIndex <= cPath.size(); ++nIndex) {
        if (nIndex == cPath.size() || cPath[nIndex] == '/') {
            if (!cName.empty()) {
                cUrl += (bFirst ? "" : "/") + escape(cName);
                bFirst = false;
            }
            cName.clear();
        } else {
            cName += cPath[nIndex];
        }
    }
    if (bFolder) {
        cUrl += "/";
    }
    return cUrl;
}

std::string RemotePath::escape(const std::string& cName) {
    std::string cResult;
    for (char cChar : cName) {
        // Unsigned, so that a byte from 0x80 up gives two hexadecimal digits and not a negative
        // number's eight. A UTF-8 letter becomes one code for each of its bytes.
        unsigned char nChar = static_cast<unsigned char>(cChar);
        bool bPlain = (nChar >= 'a' && nChar <= 'z') || (nChar >= 'A' && nChar <= 'Z') ||
                      (nChar >= '0' && nChar <= '9') || cChar == '-' || cChar == '.' ||
                      cChar == '_' || cChar == '~';
        if (bPlain) {
            cResult += cChar;
        } else {
            std::array<char, 4> aCode{};
            std::snprintf(aCode.data(), aCode.size(), "%%%02X", nChar);
            cResult += aCode.data();
        }
    }
    return cResult;
}

}  // namespace ftpdeploy
