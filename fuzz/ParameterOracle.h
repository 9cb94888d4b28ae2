/*
 * Works out from a probe's members what an executer should do with them, then runs the executer
 * and compares. A verdict function gives the message of the first failing test, or nullopt. Only
 * after nullopt does checkExecuter call the matching arguments function, which may therefore
 * dereference the values that the verdict found present. Messages are compared word for word, so
 * the order of the tests in each verdict counts as much as the tests themselves.
 */
#pragma once

// What the executers must make of a set of values, worked out apart from
// their code: the one message of a refusal, or the arguments that the tool
// gets back when it splits the parameter string by the Windows rules.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Expect.h"
#include "executers/ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"
#include "runner/WindowsArguments.h"

namespace rtq::fuzz {

using FtpProbe = test::ExecuterProbe<FtpDeployExecuter>;
using MSProbe = test::ExecuterProbe<MSDeployExecuter>;

// The trust rule, written out on its own: "yes" in any ASCII letter case,
// with white space around it.
inline bool meansYes(const std::string& cValue) {
    const char* cBlanks = " \t\r\n\v\f";
    std::size_t nStart = cValue.find_first_not_of(cBlanks);
    // Empty or nothing but blanks: there is no word to compare.
    if (nStart == std::string::npos) {
        return false;
    }
    // For "  Yes\t" the word starts at 2 and its last letter is at 4, so 4 - 2 + 1 = 3 characters
    // are taken.
    std::string cWord = cValue.substr(nStart, cValue.find_last_not_of(cBlanks) - nStart + 1);
    for (char& cChar : cWord) {
        if (cChar >= 'A' && cChar <= 'Z') {
            cChar = static_cast<char>(cChar - 'A' + 'a');
        }
    }
    return cWord == "yes";
}

// No control character (DEL included), no double quote; inside single quotes
// no single quote either.
inline bool passable(std::string_view cValue, bool bSingleQuoted = false) {
    for (char c : cValue) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters. The cast keeps UTF-8 text passable.
        const unsigned char n = static_cast<unsigned char>(c);
        if (n < 0x20 || n == 0x7f || c == '"' || (bSingleQuoted && c == '\'')) {
            return false;
        }
    }
    return true;
}

// Leaves out the line end: checkExecuter adds "\r\n" before it compares.
inline std::string refusal(const char* cAttribute) {
    return std::string("Attribute ") + cAttribute + " holds a character that cannot be passed to the tool";
}

constexpr const char* kSourceRefused = "Source path holds a character that cannot be passed to the tool";

// One part of an argument: kept whole, or split at its blanks (the user name
// and password that Web Deploy reads between single quotes).
struct Piece {
    std::string cText;
    // True for text whose blanks end an argument.
    bool bSplitsAtBlanks;
};

// The arguments that pieces laid end to end give.
inline std::vector<std::string> words(const std::vector<Piece>& aPieces) {
    std::vector<std::string> aWords;
    std::string cWord;
    for (const Piece& oPiece : aPieces) {
        if (!oPiece.bSplitsAtBlanks) {
            cWord += oPiece.cText;
            continue;
        }
        for (char c : oPiece.cText) {
            // Only the space splits; passable() has already refused tabs and line ends. A run of
            // spaces, or one with no word before it, adds no empty argument.
            if (c != ' ') {
                cWord += c;
            } else if (!cWord.empty()) {
                aWords.push_back(cWord);
                cWord.clear();
            }
        }
    }
    // The last word has no blank after it that would have stored it.
    if (!cWord.empty()) {
        aWords.push_back(cWord);
    }
    return aWords;
}

// The host's optional files, in the order the executer appends them.
inline std::vector<std::pair<const char*, MaybeText>> ftpFiles(const FtpProbe& oProbe) {
    std::vector<std::pair<const char*, MaybeText>> aFiles;
    for (const char* cAttribute : {"cacert", "knownhosts", "identity"}) {
        // Without a host each attribute counts as absent, so the list has three entries either
        // way.
        aFiles.emplace_back(cAttribute, oProbe._Host ? oProbe._Host->getAttribute(cAttribute) : MaybeText());
    }
    return aFiles;
}

// A relative file is taken from the base folder, which the source path
// names as BASE.deploy/DEPLOYMENT/NAME.
inline std::string ftpFile(const FtpProbe& oProbe, const std::string& cFile) {
    // A drive letter is recognised by the colon alone, so "C:key" counts as absolute too.
    const bool bAbsolute = cFile.starts_with('/') || cFile.starts_with('\\') || (cFile.size() > 1 && cFile[1] == ':');
    if (bAbsolute || cFile.empty() || !oProbe._Platform) {
        return cFile;
    }
    const std::string cName = oProbe._Platform->member("Name").text().value_or("");
    const std::string cEnd = "/.deploy/default/" + cName;
    // Without this exact ending the base folder cannot be told from the source path, and the file
    // stays as given. A name with a separator would span more than one folder.
    if (cName.empty() || cName.find_first_of("/\\") != std::string::npos || !oProbe._SourcePath.ends_with(cEnd)) {
        return cFile;
    }
    // The + 1 keeps the slash that cEnd begins with. With the name "app", cEnd has 20 characters;
    // "/b/.deploy/default/app" has 22, so the first 3, "/b/", go before the file.
    return oProbe._SourcePath.substr(0, oProbe._SourcePath.size() - cEnd.size() + 1) + cFile;
}

// Missing values come first, then the source path, the passed values and last the host's files. A
// missing _Path or _Skip is no refusal here.
inline std::optional<std::string> ftpVerdict(const FtpProbe& oProbe) {
    if (!oProbe._HostName) {
        return "Attribute name is missing in host node";
    }
    if (!oProbe._User) {
        return "Attribute user is missing in host node";
    }
    if (!oProbe._Password) {
        return "Attribute passord is missing in host node";
    }
    if (!passable(oProbe._SourcePath)) {
        return kSourceRefused;
    }
    const std::pair<const MaybeText*, const char*> aPassed[] = {
        {&oProbe._Path, "path"}, {&oProbe._HostName, "name"}, {&oProbe._User, "user"}, {&oProbe._Password, "password"},
        {&oProbe._Skip, "skip"},
    };
    // With several bad values the first in the table is named: a bad path hides a bad user.
    for (const auto& [pValue, cAttribute] : aPassed) {
        if (*pValue && !passable(**pValue)) {
            return refusal(cAttribute);
        }
    }
    for (const auto& [cAttribute, cValue] : ftpFiles(oProbe)) {
        if (cValue && !passable(*cValue)) {
            return refusal(cAttribute);
        }
    }
    return std::nullopt;
}

// Needs a nullopt from ftpVerdict, since the host name, user and password are dereferenced
// unchecked.
inline std::vector<std::string> ftpArguments(const FtpProbe& oProbe) {
    // The destination and skip arguments are there even without a value, as "-dest=" and
    // "-skip:directory=". Blanks stay inside their argument.
    std::vector<std::string> aArguments{
        "-source=" + oProbe._SourcePath,
        "-dest=" + oProbe._Path.value_or(""),
        "-Host=" + *oProbe._HostName,
        "-UserName=" + *oProbe._User,
        "-Password=" + *oProbe._Password,
        "-skip:directory=" + oProbe._Skip.value_or(""),
    };
    for (const auto& [cAttribute, cValue] : ftpFiles(oProbe)) {
        // An absent attribute adds nothing, while an empty one still gives an argument such as
        // "-cacert=".
        if (cValue) {
            aArguments.push_back(std::string("-") + cAttribute + "=" + ftpFile(oProbe, *cValue));
        }
    }
    return aArguments;
}

inline std::optional<std::string> msVerdict(const MSProbe& oProbe) {
    // All eight values are required, the path and skip included; the first one missing in this
    // order gives the message.
    const std::pair<const MaybeText*, const char*> aRequired[] = {
        {&oProbe._Path, "Attribute path is missing in platform node"},
        {&oProbe._Skip, "Attribute skip is missing in platform node"},
        {&oProbe._SiteName, "Attribute sitename is missing in host node"},
        {&oProbe._HostName, "Attribute name is missing in host node"},
        {&oProbe._Port, "Attribute port is missing in host node"},
        {&oProbe._User, "Attribute user is missing in host node"},
        {&oProbe._Password, "Attribute passord is missing in host node"},
        {&oProbe._SecureConnect, "Attribute requires-secure-connect is missing in host node"},
    };
    for (const auto& [pValue, cMessage] : aRequired) {
        if (!*pValue) {
            return cMessage;
        }
    }
    if (!passable(oProbe._SourcePath)) {
        return kSourceRefused;
    }
    // _SecureConnect is not in this table because its text never enters the parameters;
    // msArguments only asks whether it means yes.
    const struct {
        const MaybeText* pValue;
        const char* cAttribute;
        bool bSingleQuoted;
    } aPassed[] = {
        {&oProbe._Path, "path", false}, {&oProbe._Skip, "skip", false}, {&oProbe._SiteName, "sitename", false},
        {&oProbe._HostName, "name", false}, {&oProbe._Port, "port", false}, {&oProbe._User, "user", true},
        {&oProbe._Password, "password", true},
    };
    for (const auto& oPassed : aPassed) {
        // The first loop has shown that each optional holds a value, so both dereferences are
        // valid.
        if (!passable(**oPassed.pValue, oPassed.bSingleQuoted)) {
            return refusal(oPassed.cAttribute);
        }
    }
    return std::nullopt;
}

inline std::vector<std::string> msArguments(const MSProbe& oProbe) {
    std::vector<std::string> aArguments = {"-verb:sync", "-source:contentPath=" + oProbe._SourcePath};
    // Blanks in the user name or password break this argument up: user "a b" and password "c" end
    // the first part at "UserName='a" and start the next with "b',Password='c'". Blanks in the
    // site name or path do not.
    const std::vector<std::string> aDest = words({
        {"-dest:contentPath=" + *oProbe._SiteName + "/" + *oProbe._Path + ",computerName=https://" + *oProbe._HostName + ":" +
             *oProbe._Port + "/msdeploy.axd?site=" + *oProbe._SiteName + ",UserName='",
         false},
        {*oProbe._User, true},
        {"',Password='", false},
        {*oProbe._Password, true},
        {"',AuthType='Basic'", false},
    });
    aArguments.insert(aArguments.end(), aDest.begin(), aDest.end());
    aArguments.push_back("-skip:directory=" + *oProbe._Skip);
    // Everything but yes adds the flag, an empty value included.
    if (!meansYes(*oProbe._SecureConnect)) {
        aArguments.push_back("-allowUntrusted");
    }
    return aArguments;
}

// The brackets make empty arguments and blanks at the edges visible: "a" and "" give "[a][]".
inline std::string shown(const std::vector<std::string>& aArguments) {
    std::string cShown;
    for (const std::string& cArgument : aArguments) {
        cShown += "[" + cArgument + "]";
    }
    return cShown;
}

// Checks one executer whose members are set: its verdict, its message and
// the parameter string it builds.
template <typename Probe, typename Verdict, typename Arguments>
void checkExecuter(Probe& oExecuter, test::RecordingPrinter& oPrinter, Verdict oVerdict, Arguments oArguments) {
    // Later checks count from here, so calls recorded earlier do not matter.
    const std::size_t nBefore = oPrinter.aCalls.size();
    const std::optional<std::string> cRefusal = oVerdict(oExecuter);
    const bool bPassed = oExecuter.verifyMembersForParameter();
    if (cRefusal) {
        expect(!bPassed, "passed although it must be refused: " + *cRefusal);
        // The size test comes first, so back() is never called on an empty list.
        expect(oPrinter.aCalls.size() == nBefore + 1 && oPrinter.aCalls.back() == *cRefusal + "\r\n",
               "refused without the message " + *cRefusal);
        // Stops before the arguments are built, as a refused probe may lack values that oArguments
        // dereferences.
        return;
    }
    expect(bPassed, "refused although every value can be passed: " + oPrinter.all());
    expect(oPrinter.aCalls.size() == nBefore, "printed while passing: " + oPrinter.all());
    const std::string cParameters = oExecuter.createParameters();
    // Comparing the split arguments, not the raw string, leaves the executer free in how it
    // quotes.
    const std::vector<std::string> aGot = WindowsArguments::split(cParameters);
    const std::vector<std::string> aWanted = oArguments(oExecuter);
    expect(aGot == aWanted, "parameters " + cParameters + " split into " + shown(aGot) + ", not " + shown(aWanted));
}

}  // namespace rtq::fuzz
