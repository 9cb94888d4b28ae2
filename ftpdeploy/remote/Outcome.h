#pragma once

#include <string>

namespace ftpdeploy {

// How a request to the server ended.
enum class Failure {
    None,
    Unreachable,  // no connection could be made
    Login,        // user name or password refused
    NoTls,        // the server refused AUTH TLS
    Tls,          // certificate rejected, handshake failed
    Broken,       // the connection dropped or timed out, or a passing 4xx reply
    Rejected,     // the server refused the command for good (5xx)
    Local,        // the local file could not be read
    NotTried,     // left out after the run had to stop
};

class Outcome {
public:
    Outcome() = default;
    Outcome(Failure nFailure, std::string cMessage);

    // From libcurl's result: its code, the last reply code and text, its error text.
    static Outcome fromCurl(int nCurlCode, long nResponse, const std::string& cReply,
                            const std::string& cError);
    // A command the server answered with nCode and cReply (code and text), 400 or
    // more: a passing 4xx is tried again, a 452 (disk full) or a 5xx is for good.
    // The message is "server: " and the reply.
    static Outcome refused(long nCode, const std::string& cReply);
    // A server that came to TLS but refused to protect the data connections
    // (PBSZ or PROT P): a TLS failure, never a reason to go plain.
    static Outcome protectionRefused(long nResponse, const std::string& cReply);
    // A message that is only the server's words, as serverWords() gives them back.
    static std::string serverSays(const std::string& cWords);

    // The same reply and code, read as another failure.
    Outcome as(Failure nFailure, const std::string& cMessage) const;

    bool ok() const { return _Failure == Failure::None; }
    Failure failure() const { return _Failure; }
    // Worth another try on a new connection.
    bool passing() const;
    // Passing, with a reply that says the server has no room now: 421 (its limit
    // of connections at the greeting) or 530 (a login refused once the
    // credentials proved good).
    bool serverFull() const;
    // Passing, but the server could not write the file (451, as vsftpd's "451
    // Failure writing to local file" on a full disk): no transfer goes on from it.
    bool cannotWrite() const;
    // Why the server turned a connection away: too many connections, in its own
    // words, where its reply says so, else message().
    std::string refusal() const;
    // The server's words where the message is only them (that of refused()
    // without its "server: "), else message().
    std::string serverWords() const;
    // The server's last reply code, 0 when there was none.
    long response() const { return _Response; }
    // libcurl's code, 0 for an outcome of the tool's own.
    int curlCode() const { return _CurlCode; }
    // The TLS handshake itself failed (no common version, no common cipher).
    bool handshakeFailed() const;
    // A request that the stop signal ended under way (Failure::NotTried):
    // its temporary may be half-written, and is left for the next run.
    bool interrupted() const { return _Failure == Failure::NotTried && _CurlCode != 0; }
    // The server's certificate chain leads to no trusted CA.
    bool untrustedCertificate() const;
    // A raw command sent along with a request was refused.
    bool commandRefused() const;
    const std::string& message() const { return _Message; }
    // The server's last reply, "" for none.
    const std::string& reply() const { return _Reply; }

private:
    Failure _Failure = Failure::None;
    long _Response = 0;
    int _CurlCode = 0;
    std::string _Message;
    std::string _Reply;
};

}  // namespace ftpdeploy
