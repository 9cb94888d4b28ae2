// How the outcome of a request reads the server's replies: which failures
// pass and which are for good, and what the messages quote of the server.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/Outcome.h"

namespace ftpdeploy {
namespace {

// One row of the table below: the libcurl code and the last reply number go in, the kind of
// failure and whether a retry may help come out. A reply of 0 is what libcurl reports when the
// server sent none.
struct OutcomeCase {
    CURLcode nCode;
    long nResponse;
    Failure nFailure;
    // In the rows below this is true for Unreachable and Broken and false for the others, so a new
    // row that breaks the pattern changes a rule and not just a value.
    bool bPassing;
};

class OutcomeClassifies : public testing::TestWithParam<OutcomeCase> {};

// Both texts are passed empty, so the verdict has to come from the code and the reply number
// alone.
TEST_P(OutcomeClassifies, ByCodeAndReply) {
    const OutcomeCase& oCase = GetParam();
    Outcome oOutcome = Outcome::fromCurl(oCase.nCode, oCase.nResponse, "", "");
    // The pair names the failing row: a partial file with reply 452 prints as 18/452.
    EXPECT_EQ(oOutcome.failure(), oCase.nFailure) << oCase.nCode << "/" << oCase.nResponse;
    EXPECT_EQ(oOutcome.passing(), oCase.bPassing) << oCase.nCode << "/" << oCase.nResponse;
}

// Rows that share a code show where the reply overrules it. CURLE_PARTIAL_FILE is Broken with 0,
// 426 or 451 but Rejected with 452 or 552, and CURLE_SEND_ERROR is Broken with 0 or 150 but
// Rejected with 553. A preliminary reply such as 150 refuses nothing, so it must not count as a
// verdict. With 421 the result is Broken even for a timeout or a failed quote command.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeClassifies,
    testing::Values(OutcomeCase{CURLE_OK, 226, Failure::None, false},
                    OutcomeCase{CURLE_COULDNT_CONNECT, 0, Failure::Unreachable, true},
                    OutcomeCase{CURLE_COULDNT_RESOLVE_HOST, 0, Failure::Unreachable, true},
                    OutcomeCase{CURLE_LOGIN_DENIED, 530, Failure::Login, false},
                    OutcomeCase{CURLE_USE_SSL_FAILED, 500, Failure::NoTls, false},
                    OutcomeCase{CURLE_PEER_FAILED_VERIFICATION, 234, Failure::Tls, false},
                    OutcomeCase{CURLE_SSL_CONNECT_ERROR, 0, Failure::Tls, false},
                    OutcomeCase{CURLE_SEND_ERROR, 0, Failure::Broken, true},
                    OutcomeCase{CURLE_RECV_ERROR, 0, Failure::Broken, true},
                    OutcomeCase{CURLE_PARTIAL_FILE, 0, Failure::Broken, true},
                    // The final reply after the data of an upload.
                    OutcomeCase{CURLE_PARTIAL_FILE, 452, Failure::Rejected, false},
                    OutcomeCase{CURLE_PARTIAL_FILE, 552, Failure::Rejected, false},
                    OutcomeCase{CURLE_PARTIAL_FILE, 451, Failure::Broken, true},
                    OutcomeCase{CURLE_PARTIAL_FILE, 426, Failure::Broken, true},
                    OutcomeCase{CURLE_OPERATION_TIMEDOUT, 421, Failure::Broken, true},
                    OutcomeCase{CURLE_UPLOAD_FAILED, 553, Failure::Rejected, false},
                    OutcomeCase{CURLE_UPLOAD_FAILED, 552, Failure::Rejected, false},
                    OutcomeCase{CURLE_UPLOAD_FAILED, 452, Failure::Rejected, false},
                    OutcomeCase{CURLE_UPLOAD_FAILED, 426, Failure::Broken, true},
                    OutcomeCase{CURLE_QUOTE_ERROR, 550, Failure::Rejected, false},
                    OutcomeCase{CURLE_QUOTE_ERROR, 421, Failure::Broken, true},
                    OutcomeCase{CURLE_REMOTE_FILE_NOT_FOUND, 550, Failure::Rejected, false},
                    // ProFTPD refuses a STOR with 550 and resets the data connection:
                    // libcurl reads the 550 as a bad reply to PASV, or fails sending.
                    OutcomeCase{CURLE_FTP_WEIRD_PASV_REPLY, 550, Failure::Rejected, false},
                    OutcomeCase{CURLE_SEND_ERROR, 553, Failure::Rejected, false},
                    OutcomeCase{CURLE_FTP_WEIRD_PASV_REPLY, 0, Failure::Broken, true},
                    OutcomeCase{CURLE_SEND_ERROR, 150, Failure::Broken, true},
                    OutcomeCase{CURLE_ABORTED_BY_CALLBACK, 0, Failure::Local, false}));

// The last two arguments of fromCurl are the server's reply and libcurl's own error text; the
// cases show when both, one or neither reach the message.
TEST(Outcome, QuotesTheServerWhereItTellsTheReason) {
    Outcome oRefused = Outcome::fromCurl(CURLE_UPLOAD_FAILED, 553, "553 Could not create file.",
                                         "Failed FTP upload: 553");
    // A negative reply is the reason, so it follows libcurl's text in brackets.
    EXPECT_EQ(oRefused.message(), "Failed FTP upload: 553 (server: 553 Could not create file.)");
    Outcome oTls = Outcome::fromCurl(CURLE_PEER_FAILED_VERIFICATION, 234, "234 Proceed",
                                     "SSL certificate problem: self-signed certificate");
    // 234 is a positive reply, given before the certificate was checked. Quoting it here would
    // blame the server's words for a failure they don't describe.
    EXPECT_EQ(oTls.message(), "SSL certificate problem: self-signed certificate");
    Outcome oBare = Outcome::fromCurl(CURLE_COULDNT_CONNECT, 0, "", "");
    // With neither text at hand the message must still say something, since callers print it.
    EXPECT_FALSE(oBare.message().empty());
    // The same 550 gives true for a quote command and false for an upload, so the libcurl code
    // decides this and not the reply.
    EXPECT_TRUE(Outcome::fromCurl(CURLE_QUOTE_ERROR, 550, "", "").commandRefused());
    EXPECT_FALSE(Outcome::fromCurl(CURLE_UPLOAD_FAILED, 550, "", "").commandRefused());
    // A 421 is the server's goodbye, whatever libcurl makes of it.
    Outcome oGoodbye = Outcome::fromCurl(CURLE_OPERATION_TIMEDOUT, 421, "421 Closing the session.",
                                         "Timeout was reached");
    // libcurl's "Timeout was reached" is dropped altogether, because it would hide that the server
    // ended the session.
    EXPECT_EQ(oGoodbye.message(),
              "the server closed the connection (server: 421 Closing the session.)");
    // The raw reply stays available without the brackets and the prefix that the message puts
    // around it.
    EXPECT_EQ(oGoodbye.reply(), "421 Closing the session.");
}

// These outcomes are built from a reply alone, with no libcurl code, and must follow the same
// split as the table above.
TEST(Outcome, ARefusedCommandPassesOnlyForA4xxOtherThan452) {
    struct Case {
        long nCode;
        Failure nFailure;
    };
    // The values sit on both sides of each border: 451 and 499 pass while 452 between them does
    // not, and 499 passes while 500 does not.
    for (const Case& oCase : {Case{421, Failure::Broken}, Case{450, Failure::Broken},
                              Case{451, Failure::Broken}, Case{452, Failure::Rejected},
                              Case{499, Failure::Broken}, Case{500, Failure::Rejected},
                              Case{550, Failure::Rejected}, Case{553, Failure::Rejected}}) {
        // Gives a reply such as "452 No", from which the expected message and words are derived
        // below.
        std::string cReply = std::to_string(oCase.nCode) + " No";
        Outcome oRefused = Outcome::refused(oCase.nCode, cReply);
        EXPECT_EQ(oRefused.failure(), oCase.nFailure) << oCase.nCode;
        EXPECT_EQ(oRefused.passing(), oCase.nFailure == Failure::Broken) << oCase.nCode;
        // The prefix "server: " marks a message that is nothing but the reply; serverWords() takes
        // it off again, so the two checks belong together.
        EXPECT_EQ(oRefused.message(), "server: " + cReply);
        EXPECT_EQ(oRefused.serverWords(), cReply);
        // A refused command is retried as it is: never read as a full server or disk.
        EXPECT_FALSE(oRefused.serverFull()) << oCase.nCode;
        EXPECT_FALSE(oRefused.cannotWrite()) << oCase.nCode;
    }
}

// serverWords() strips "server: " only at the very start of a message and otherwise hands the
// message back whole.
TEST(Outcome, GivesTheServersWordsOnlyWhereTheMessageIsThem) {
    EXPECT_EQ(Outcome(Failure::Rejected, "server: 550 Permission denied").serverWords(),
              "550 Permission denied");
    // Near misses: the prefix inside brackets, no prefix, the prefix after two other characters,
    // and an empty message. Each comes back unchanged.
    for (const std::string& cMessage :
         {std::string("cannot make /site/x (server: 550 No)"), std::string("the connection broke"),
          std::string("a server: 550 No"), std::string()}) {
        EXPECT_EQ(Outcome(Failure::Rejected, cMessage).serverWords(), cMessage);
    }
    Outcome oCurl = Outcome::fromCurl(CURLE_UPLOAD_FAILED, 553, "553 Could not create file.",
                                      "Failed FTP upload: 553");
    // This message starts with libcurl's text and quotes the server later, so there is no prefix
    // to take off.
    EXPECT_EQ(oCurl.serverWords(), oCurl.message());
}

// A server that has no room for a further connection says so with 421
// before the login, or refuses a login whose credentials proved good.
TEST(Outcome, TellsAFullServerFromOtherPassingFailures) {
    const std::string c530 = "530 Sorry, the maximum number of clients (2) are already connected.";
    const std::string c421 = "421 Too many connections (3) from this IP";
    struct Case {
        std::string cName;
        Outcome oOutcome;
        bool bFull;
        // The text expected from refusal(): the server's reply under a common heading for a 421 or
        // 530 with words, otherwise the plain message.
        std::string cRefusal;
    };
    const Outcome oReset = Outcome::fromCurl(CURLE_SEND_ERROR, 0, "", "Connection reset");
    // Used twice below: as it stands, a first login refused for good, and turned by as() into a
    // passing failure.
    const Outcome oLogin = Outcome::fromCurl(CURLE_LOGIN_DENIED, 530, c530, "Access denied: 530");
    // The row with as() shows that the new failure and text don't wipe out the reply: refusal()
    // still quotes the 530. A 421 without words has nothing to quote, so refusal() falls back to
    // the message while serverFull() stays true.
    const std::vector<Case> aCases{
        {"421 at the greeting", Outcome::fromCurl(CURLE_FTP_WEIRD_SERVER_REPLY, 421, c421, ""), true,
         "too many connections (server: " + c421 + ")"},
        {"a proven login refused",
         oLogin.as(Failure::Broken, "the server refused the login on a new connection"), true,
         "too many connections (server: " + c530 + ")"},
        {"421 after the data", Outcome::fromCurl(CURLE_PARTIAL_FILE, 421, "421 Timeout.", ""), true,
         "too many connections (server: 421 Timeout.)"},
        // Not passing: no full server, though the refusal says what the server did.
        {"a first login refused", oLogin, false, "too many connections (server: " + c530 + ")"},
        {"421 without words", Outcome::fromCurl(CURLE_FTP_WEIRD_SERVER_REPLY, 421, "", ""), true,
         Outcome::fromCurl(CURLE_FTP_WEIRD_SERVER_REPLY, 421, "", "").message()},
        {"a reset", oReset, false, oReset.message()},
        {"a 426", Outcome::fromCurl(CURLE_UPLOAD_FAILED, 426, "426 Closed", ""), false,
         Outcome::fromCurl(CURLE_UPLOAD_FAILED, 426, "426 Closed", "").message()},
        {"a broken connection of the tool's own", Outcome(Failure::Broken, "timed out"), false,
         "timed out"},
    };
    for (const Case& oCase : aCases) {
        // Passing alone is not enough: the reset and the 426 pass as well, but neither is a full
        // server.
        EXPECT_EQ(oCase.oOutcome.serverFull(), oCase.bFull) << oCase.cName;
        EXPECT_EQ(oCase.oOutcome.refusal(), oCase.cRefusal) << oCase.cName;
    }
}

// cannotWrite() needs reply 451, and both libcurl codes an upload can end with must lead to it.
TEST(Outcome, A451IsAServerThatCouldNotWrite) {
    EXPECT_TRUE(Outcome::fromCurl(CURLE_PARTIAL_FILE, 451, "451 Failure writing to local file.", "")
                    .cannotWrite());
    EXPECT_TRUE(Outcome::fromCurl(CURLE_UPLOAD_FAILED, 451, "451 Local error", "").cannotWrite());
    // 452 and 550 also concern the server's files but are for good, and 0, 421 and 426 tell of the
    // connection, so none of them counts. The L suffixes make the list one of long, the type
    // fromCurl takes.
    for (long nResponse : {0L, 421L, 426L, 452L, 550L}) {
        EXPECT_FALSE(Outcome::fromCurl(CURLE_PARTIAL_FILE, nResponse, "", "").cannotWrite())
            << nResponse;
    }
    // The same reply read as a failure for good is no longer a passing one.
    EXPECT_FALSE(Outcome::fromCurl(CURLE_PARTIAL_FILE, 451, "451 No", "")
                     .as(Failure::Rejected, "for good")
                     .cannotWrite());
}

}  // namespace
}  // namespace ftpdeploy
