#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/TransferPace.h"
#include "remote/Outcome.h"

namespace ftpdeploy {

// What the FTP and SFTP connections share of one libcurl request: the drive
// of the easy handle through the connection's own multi handle, the limits
// of TransferPace judged from libcurl's progress, a stop signal, and the
// data that goes out (a file or a text) or comes in (up to a limit).
class CurlTransfer {
public:
    // Told while an upload's data travels: the bytes sent and the seconds
    // since the first. It stays for the uploads after, until replaced.
    using Watcher = std::function<void(std::uint64_t nSent, double nSeconds)>;

    // Keeps a command list alive for one request.
    class Commands {
    public:
        explicit Commands(const std::vector<std::string>& aCommands);
        ~Commands();
        Commands(const Commands&) = delete;
        Commands& operator=(const Commands&) = delete;
        // The curl_slist.
        void* get() const { return _List; }

    private:
        void* _List = nullptr;
    };

    // A multi handle that keeps its one connection open from request to request.
    static void* newMulti();
    // New handles for a connection: the old connection closes before the new
    // one opens, which counts with servers that allow few connections.
    static void renewHandles(void*& pCurl, void*& pMulti);
    // The multi handle holds the open connection: it goes first.
    static void freeHandles(void* pCurl, void* pMulti);
    // Runs the easy handle pCurl through pMulti; libcurl's code. Given the
    // request's one socket (once open), once data moves, a turn that moved
    // data is followed by the next at once and one that moved none by a
    // wait to read on the socket (or to write, where it is full), not for
    // what libcurl asks: libssh2 with libcurl's upload buffer in flight
    // (a large SFTP upload) lets libcurl wait for room to write, which the
    // socket has, so that each turn would return at once.
    static int drive(void* pMulti, void* pCurl,
                     const std::optional<std::uintptr_t>* pReadSocket = nullptr);

    // Sets the progress, write and read callbacks of the handle to this.
    void attach(void* pCurl);
    // A new request: no data, the limits of commands; its clock starts now.
    void reset(const TransferPace& oPace);
    // The limits of the request under way; its clock starts now. A stop
    // signal ends it at once only while it moves data (bStoppable); commands
    // (renames) get the stop's grace to run to their end, then are given up:
    // a final name left moved aside is put back by the next run.
    void pace(const TransferPace& oPace, std::uint64_t nExpected, bool bStoppable);
    // An upload of pace() stays stoppable after its data went out, until
    // settle(): the server's reply after the data (a 226 held back is given
    // up, and the connection with it). Without it, until the data went out.
    void untilReply() { _ByReply = true; }
    // That reply came: the commands after the upload (its rename) run to their end.
    void settle() { _Settled = true; }
    // Back to the start of the request, to send it once more.
    void rewind();
    // What comes in goes to cSink, up to nLimit bytes.
    void receive(std::string& cSink, std::size_t nLimit);
    // What goes out comes from the file, or from the text.
    // From nStart on: a resumed upload; rewind() goes back there.
    void send(std::ifstream& oSource, std::uint64_t nStart = 0);
    void send(const std::string& cText);
    // The file or text of send() is gone.
    void sent();
    void watch(Watcher fWatcher) { _Watcher = std::move(fWatcher); }
    // Told each time data of receive() comes in.
    void onArrival(std::function<void()> fArrival) { _Arrival = std::move(fArrival); }

    // The bytes the last upload on pCurl handed to the network.
    static std::uint64_t uploaded(void* pCurl);
    // What every request of a connection kept open takes: one connection, no
    // signals, keep-alive, and nReplySeconds for connecting, for each reply
    // and for a data connection that moves nothing at all.
    static void keepOpen(void* pCurl, long nReplySeconds);
    // The request on pCurl asks only for its file's size and time (fileFacts).
    static void askFacts(void* pCurl);
    // The request on pCurl sends the file opened by openSource (or cText where
    // oLocal is empty) of nSize bytes from nOffset on, appended to what the
    // target holds when nOffset > 0, then runs the commands of oAfter if the
    // data went through. The bytes it sends.
    std::uint64_t upload(void* pCurl, const std::filesystem::path& oLocal, std::ifstream& oFile,
                         const std::string& cText, std::uint64_t nSize, std::uint64_t nOffset,
                         const Commands& oAfter);
    // The request on pCurl sends nLength bytes of the file opened by
    // openSource from nOffset on (or the whole of cText where oLocal is
    // empty), after the commands of oBefore, which come right before STOR:
    // "REST n" makes a server that allows it write from n on.
    void uploadRange(void* pCurl, const std::filesystem::path& oLocal, std::ifstream& oFile,
                     const std::string& cText, std::uint64_t nOffset, std::uint64_t nLength,
                     const Commands& oBefore);
    // The size and time libcurl learnt of the file of the request on pCurl,
    // which ended so; none where it failed.
    static void fileFacts(void* pCurl, const Outcome& oOutcome, std::optional<std::uint64_t>& nSize,
                          std::optional<std::int64_t>& nTime);
    // Opens the local file to send, or takes cText when oLocal is empty; nSize its size.
    static Outcome openSource(const std::filesystem::path& oLocal, const std::string& cText,
                              std::ifstream& oFile, std::uint64_t& nSize);

    // oOutcome of libcurl's nCode, told as what stopped the request where
    // the transfer itself stopped it: the stop signal, the pace, the limit.
    Outcome judge(int nCode, const Outcome& oOutcome) const;
    // The last request stopped at the receive() limit.
    bool overflowed() const { return _Overflowed; }

private:
    static int onProgress(void* pSelf, std::int64_t nDownTotal, std::int64_t nDownNow,
                          std::int64_t nUpTotal, std::int64_t nUpNow);
    static std::size_t onWrite(char* cData, std::size_t nSize, std::size_t nCount, void* pSelf);
    static std::size_t onRead(char* cData, std::size_t nSize, std::size_t nCount, void* pSelf);

    std::string* _Sink = nullptr;
    std::size_t _SinkLimit = 0;
    std::ifstream* _Source = nullptr;
    const std::string* _SourceText = nullptr;
    std::size_t _SourceOffset = 0;
    std::uint64_t _SourceStart = 0;
    // The bytes of the file to send from _SourceStart on; none: to its end.
    std::optional<std::uint64_t> _SourceLength;
    std::uint64_t _SourceRead = 0;
    TransferPace _Pace = TransferPace::forCommands(30);
    std::uint64_t _Expected = 0;
    std::chrono::steady_clock::time_point _Started;
    std::chrono::steady_clock::time_point _FirstByte;
    double _Elapsed = 0;
    double _Moving = 0;
    std::uint64_t _Moved = 0;
    TransferPace::Verdict _Verdict = TransferPace::Verdict::Going;
    bool _Stoppable = false;
    bool _ByReply = false;
    bool _Settled = false;
    int _StoppedBy = 0;
    bool _Overflowed = false;
    Watcher _Watcher;
    std::function<void()> _Arrival;
};

}  // namespace ftpdeploy
