// The reply reader: no input breaks it, the replies do not depend on how
// the bytes came in pieces, each is whole (its code on its first and last
// line, no line end inside), and a masked text never shows the secret.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Expect.h"
#include "remote/ReplyReader.h"

namespace {

using ftpdeploy::FtpReply;
using ftpdeploy::ReplyReader;
using rtq::fuzz::expect;

// Compares codes and lines, not the masked text. Equal sizes are settled first, so the index is
// valid in both lists.
bool sameReplies(const std::vector<FtpReply>& aOne, const std::vector<FtpReply>& aOther) {
    if (aOne.size() != aOther.size()) {
        return false;
    }
    for (std::size_t nAt = 0; nAt < aOne.size(); ++nAt) {
        if (aOne[nAt]._Code != aOther[nAt]._Code || aOne[nAt]._Lines != aOther[nAt]._Lines) {
            return false;
        }
    }
    return true;
}

// For messages only: code 7 gives "7", not "007", so the checks below turn the line's digits into
// a number instead of comparing text.
std::string codeOf(int nCode) {
    return std::to_string(nCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider oData(pData, nSize);
    const std::string cSecret = oData.ConsumeRandomLengthString(16);
    const std::size_t nPieces = oData.ConsumeIntegralInRange<std::size_t>(1, 16);
    std::vector<std::size_t> aCuts;
    // One cut fewer than pieces, as the last piece takes whatever is left.
    for (std::size_t nPiece = 1; nPiece < nPieces; ++nPiece) {
        aCuts.push_back(oData.ConsumeIntegralInRange<std::size_t>(0, 64));
    }
    const std::string cText = oData.ConsumeRemainingBytesAsString();

    ReplyReader oWhole;
    oWhole.hide(std::make_shared<const std::string>(cSecret));
    oWhole.feed(cText.data(), cText.size());

    ReplyReader oPieces;
    std::size_t nAt = 0;
    for (std::size_t nCut : aCuts) {
        // Keeps nAt within the text, so the subtraction cannot wrap. Ten bytes with cuts 4 and 9
        // are fed as 4, 6 and a last piece of 0.
        const std::size_t nLength = std::min(nCut, cText.size() - nAt);
        oPieces.feed(cText.data() + nAt, nLength);
        nAt += nLength;
    }
    oPieces.feed(cText.data() + nAt, cText.size() - nAt);
    // Only oWhole was given the secret, so this also requires that hiding leaves codes and lines
    // as they came.
    expect(sameReplies(oWhole.replies(), oPieces.replies()),
           "the replies depend on the pieces the bytes came in");

    for (const FtpReply& oReply : oWhole.replies()) {
        // Stands before front() and back(), which need at least one line.
        expect(oReply._Code >= 0 && oReply._Code <= 999 && !oReply._Lines.empty(), "a reply without lines");
        const std::string cCode = codeOf(oReply._Code);
        for (const std::string& cLine : oReply._Lines) {
            expect(cLine.find('\n') == std::string::npos, "a reply line holds a line end");
        }
        const std::string& cFirst = oReply._Lines.front();
        const std::string& cLast = oReply._Lines.back();
        expect(cFirst.size() >= 3 && std::stoi(cFirst.substr(0, 3)) == oReply._Code,
               "the first line does not begin with the code " + cCode);
        // In a reply of several lines the last must be the bare code or have a space after it:
        // "226 Done" closes one, "226-Done" is accepted only as the sole line.
        expect(cLast.size() >= 3 && std::stoi(cLast.substr(0, 3)) == oReply._Code &&
                   (cLast.size() == 3 || cLast[3] == ' ' || oReply._Lines.size() == 1),
               "the last line does not close the reply " + cCode);
        expect(oReply.line() == cLast, "line() is not the last line");
        // "***" next to what is left could spell a secret that holds a "*".
        if (!cSecret.empty() && cSecret.find('*') == std::string::npos) {
            // An empty secret is left out because find() reports it in every text.
            expect(oReply.text().find(cSecret) == std::string::npos, "the text shows the secret");
        }
    }
    // Without the secret the text is the line as sent.
    ReplyReader oPlain;
    oPlain.feed(cText.data(), cText.size());
    for (const FtpReply& oReply : oPlain.replies()) {
        expect(oReply.text() == oReply.line(), "a text masked without a secret");
    }
    // With a single reply, last(2) must give one.
    expect(oWhole.last(2).size() == std::min<std::size_t>(2, oWhole.replies().size()),
           "last(2) gives another number of replies");
    // Comes after the other checks on oWhole, which need its replies.
    oWhole.clear();
    expect(oWhole.replies().empty(), "replies left after clear()");
    return 0;
}
