/*
 * Runs one libcurl request at a time on an easy handle driven through a multi handle, while static
 * callbacks reach the object by the pointer that attach() registers. A request starts with
 * reset(), gets its data by receive() or send() and its limits by pace(), and then runs in
 * drive(). Meanwhile onProgress() judges the stop signal and the pace, and onWrite() and onRead()
 * move the data. A stop, a pace verdict or an overflow is noted in the object, and judge() turns
 * it into an Outcome afterwards. Sink and source are borrowed, so they have to outlive the
 * request.
 */
#include "remote/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/ByteSize.h"
#include "platform/StopSignal.h"
#include "remote/SocketWait.h"

namespace ftpdeploy {

namespace {

// The longest wait between two turns of a transfer.
constexpr int nDriveMs = 10;

// No state file or listing is larger; such a download fails for good.
std::string limitText(std::size_t nLimit) {
    return "larger than " + ByteSize::format(nLimit) + ", not read";
}

}  // namespace

CurlTransfer::Commands::Commands(const std::vector<std::string>& aCommands) {
    curl_slist* pList = nullptr;
    for (const std::string& cCommand : aCommands) {
        // libcurl copies each string, so the list does not depend on aCommands afterwards. An
        // empty vector leaves the list null, which libcurl takes as no commands.
        pList = curl_slist_append(pList, cCommand.c_str());
    }
    _List = pList;
}

CurlTransfer::Commands::~Commands() {
    curl_slist_free_all(static_cast<curl_slist*>(_List));
}

void* CurlTransfer::newMulti() {
    CURLM* oMulti = curl_multi_init();
    curl_multi_setopt(oMulti, CURLMOPT_MAXCONNECTS, 1L);
    return oMulti;
}

void CurlTransfer::renewHandles(void*& pCurl, void*& pMulti) {
    freeHandles(pCurl, pMulti);
    // The new easy handle carries no options, so attach() and keepOpen() have to be applied again
    // before its next request.
    pCurl = curl_easy_init();
    pMulti = newMulti();
}

void CurlTransfer::freeHandles(void* pCurl, void* pMulti) {
    curl_multi_cleanup(static_cast<CURLM*>(pMulti));
    curl_easy_cleanup(static_cast<CURL*>(pCurl));
}

namespace {

// The bytes a request moved so far, both ways.
curl_off_t moved(CURL* oCurl) {
    // The counters cover payload only: the sum stays 0 while just commands and replies travel.
    curl_off_t nUp = 0;
    curl_off_t nDown = 0;
    curl_easy_getinfo(oCurl, CURLINFO_SIZE_UPLOAD_T, &nUp);
    curl_easy_getinfo(oCurl, CURLINFO_SIZE_DOWNLOAD_T, &nDown);
    return nUp + nDown;
}

// Waits for the next turn, at most nDriveMs: a stop signal and TransferPace
// are judged at each turn. bData: the request moved data already; bMoved:
// the last turn did.
bool await(CURLM* oMulti, const std::optional<std::uintptr_t>* pReadSocket, bool bData,
           bool bMoved) {
    // Once data moves, on the request's one socket: see drive().
    if (bData && pReadSocket != nullptr && pReadSocket->has_value()) {
        if (!bMoved) {
            std::uintptr_t nSocket = **pReadSocket;
            SocketWait::until(nSocket, !SocketWait::writable(nSocket), nDriveMs);
        }
        // Whether the socket became ready or the time ran out makes no difference: the next
        // curl_multi_perform() finds out by itself.
        return true;
    }
    // libcurl 7.88 may leave a transfer waiting for a socket that is not
    // the one to watch (the EPSV reply read in the same call, a TLS data
    // handshake while the TYPE reply waits), until its 1 s timer: the
    // short bound drives it again in any case.
    return curl_multi_poll(oMulti, nullptr, 0, nDriveMs, nullptr) == CURLM_OK;
}

}  // namespace

// Blocks until the request is over, taking turns between curl_multi_perform() and await().
// CURLE_FAILED_INIT also stands for a failure of the multi interface, whose own codes are of
// another type.
int CurlTransfer::drive(void* pMulti, void* pCurl, const std::optional<std::uintptr_t>* pReadSocket) {
    CURLM* oMulti = static_cast<CURLM*>(pMulti);
    CURL* oCurl = static_cast<CURL*>(pCurl);
    if (curl_multi_add_handle(oMulti, oCurl) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode nResult = CURLE_OK;
    int nRunning = 1;
    curl_off_t nMoved = 0;
    while (nRunning > 0) {
        if (curl_multi_perform(oMulti, &nRunning) != CURLM_OK) {
            nResult = CURLE_FAILED_INIT;
            break;
        }
        // Leaves before the wait: with nothing running, await() could only add up to 10 ms to a
        // finished request.
        if (nRunning == 0) {
            break;
        }
        curl_off_t nNow = moved(oCurl);
        // With the socket given and open, a sum that goes from 0 to 4096 brings the next turn at
        // once; 4096 again makes await() wait on the socket for at most 10 ms.
        bool bMoved = nNow != nMoved;
        nMoved = nNow;
        if (!await(oMulti, pReadSocket, nNow > 0, bMoved)) {
            nResult = CURLE_FAILED_INIT;
            break;
        }
    }
    int nQueued = 0;
    // The transfer's own code comes only in a done message. After a break above there may be none,
    // and CURLE_FAILED_INIT stands.
    while (CURLMsg* oMessage = curl_multi_info_read(oMulti, &nQueued)) {
        if (oMessage->msg == CURLMSG_DONE && oMessage->easy_handle == oCurl) {
            nResult = oMessage->data.result;
        }
    }
    // The handle has to be out before it can be added for the next request; the open connection
    // stays in the multi handle's cache.
    curl_multi_remove_handle(oMulti, oCurl);
    return nResult;
}

void CurlTransfer::attach(void* pCurl) {
    CURL* oCurl = static_cast<CURL*>(pCurl);
    // libcurl calls the progress function only with NOPROGRESS off; otherwise neither a stop
    // signal nor the pace could end a request.
    curl_easy_setopt(oCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(oCurl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(oCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(oCurl, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(oCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(oCurl, CURLOPT_READFUNCTION, &CurlTransfer::onRead);
    curl_easy_setopt(oCurl, CURLOPT_READDATA, this);
}

void CurlTransfer::reset(const TransferPace& oPace) {
    // Sink and source of the last request may be gone by now, so their pointers are dropped. The
    // watcher and the arrival callback stay.
    _Sink = nullptr;
    sent();
    _Overflowed = false;
    pace(oPace, 0, false);
}

void CurlTransfer::pace(const TransferPace& oPace, std::uint64_t nExpected, bool bStoppable) {
    _Pace = oPace;
    _Expected = nExpected;
    _Stoppable = bStoppable;
    // Switched off by each call, so untilReply() has to come after pace().
    _ByReply = false;
    _Settled = false;
    _StoppedBy = 0;
    _Verdict = TransferPace::Verdict::Going;
    _Started = std::chrono::steady_clock::now();
    _Elapsed = 0;
    _Moving = 0;
    // onProgress() takes _FirstByte when _Moved leaves 0, so this also starts the clock of the
    // moving data anew.
    _Moved = 0;
}

void CurlTransfer::rewind() {
    if (_Sink != nullptr) {
        // Half a listing from the broken try would otherwise stand in front of the whole one.
        _Sink->clear();
    }
    if (_Source != nullptr) {
        // Reading to the end sets failbit, and under it seekg() would not move; so the state is
        // cleared first.
        _Source->clear();
        _Source->seekg(static_cast<std::streamoff>(_SourceStart));
    }
    _SourceOffset = 0;
    _SourceRead = 0;
    // pace() forgets untilReply(), so that choice is carried over. _Settled does start again as
    // false, since the data sent once more gets a reply of its own.
    bool bByReply = _ByReply;
    pace(_Pace, _Expected, _Stoppable);
    _ByReply = bByReply;
}

void CurlTransfer::receive(std::string& cSink, std::size_t nLimit) {
    cSink.clear();
    _Sink = &cSink;
    _SinkLimit = nLimit;
}

void CurlTransfer::send(std::ifstream& oSource, std::uint64_t nStart) {
    _Source = &oSource;
    _SourceStart = nStart;
    _Source->seekg(static_cast<std::streamoff>(nStart));
}

// Asks libcurl's own counter, because _Moved is only as recent as the last progress call and
// counts downloads too.
std::uint64_t CurlTransfer::uploaded(void* pCurl) {
    curl_off_t nSent = 0;
    curl_easy_getinfo(static_cast<CURL*>(pCurl), CURLINFO_SIZE_UPLOAD_T, &nSent);
    return nSent > 0 ? static_cast<std::uint64_t>(nSent) : 0;
}

void CurlTransfer::send(const std::string& cText) {
    _SourceText = &cText;
}

void CurlTransfer::sent() {
    _Source = nullptr;
    _SourceText = nullptr;
    _SourceOffset = 0;
    _SourceStart = 0;
    // send() resets neither this length nor the count read, so what a range left here would cut
    // the next whole file short.
    _SourceLength.reset();
    _SourceRead = 0;
}

void CurlTransfer::keepOpen(void* pCurl, long nReplySeconds) {
    CURL* oCurl = static_cast<CURL*>(pCurl);
    curl_easy_setopt(oCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(oCurl, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(oCurl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(oCurl, CURLOPT_CONNECTTIMEOUT, nReplySeconds);
    curl_easy_setopt(oCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, nReplySeconds);
    // Less than 1 byte a second over nReplySeconds ends the request. That catches only a
    // standstill; a transfer that is merely slow is left to TransferPace.
    curl_easy_setopt(oCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(oCurl, CURLOPT_LOW_SPEED_TIME, nReplySeconds);
}

void CurlTransfer::askFacts(void* pCurl) {
    // NOBODY keeps libcurl from fetching the contents. The time has to be asked for, or
    // fileFacts() finds none. Both options stay on the handle until they are changed or it is
    // reset.
    curl_easy_setopt(static_cast<CURL*>(pCurl), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(static_cast<CURL*>(pCurl), CURLOPT_FILETIME, 1L);
}

std::uint64_t CurlTransfer::upload(void* pCurl, const std::filesystem::path& oLocal,
                                   std::ifstream& oFile, const std::string& cText,
                                   std::uint64_t nSize, std::uint64_t nOffset,
                                   const Commands& oAfter) {
    if (!oLocal.empty()) {
        send(oFile, nOffset);
    } else {
        send(cText);
    }
    CURL* oCurl = static_cast<CURL*>(pCurl);
    curl_easy_setopt(oCurl, CURLOPT_UPLOAD, 1L);
    if (nOffset > 0) {
        // Opened for appending: the bytes go after what the temporary holds.
        curl_easy_setopt(oCurl, CURLOPT_APPEND, 1L);
    }
    // The size announced is what is still to go: with nSize 1000 and nOffset 400 it is 600, also
    // the value returned. nOffset must not exceed nSize, as the unsigned difference would wrap.
    curl_easy_setopt(oCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize - nOffset));
    curl_easy_setopt(oCurl, CURLOPT_POSTQUOTE, oAfter.get());
    return nSize - nOffset;
}

void CurlTransfer::uploadRange(void* pCurl, const std::filesystem::path& oLocal,
                               std::ifstream& oFile, const std::string& cText,
                               std::uint64_t nOffset, std::uint64_t nLength,
                               const Commands& oBefore) {
    std::uint64_t nSize = cText.size();
    if (!oLocal.empty()) {
        // With nOffset 4096 and nLength 1024 the bytes 4096 to 5119 go out, and 1024 is the size
        // announced to libcurl.
        send(oFile, nOffset);
        _SourceLength = nLength;
        nSize = nLength;
    } else {
        send(cText);
    }
    CURL* oCurl = static_cast<CURL*>(pCurl);
    curl_easy_setopt(oCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(oCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize));
    // PREQUOTE and not QUOTE: after QUOTE libcurl still sends commands of its own before STOR,
    // while REST holds for the command that follows it.
    curl_easy_setopt(oCurl, CURLOPT_PREQUOTE, oBefore.get());
}

void CurlTransfer::fileFacts(void* pCurl, const Outcome& oOutcome,
                             std::optional<std::uint64_t>& nSize,
                             std::optional<std::int64_t>& nTime) {
    nSize.reset();
    nTime.reset();
    if (!oOutcome.ok()) {
        return;
    }
    // libcurl reports -1 for what it does not know. 0 is an answer, such as the size of an empty
    // file, and is passed on.
    curl_off_t nLength = -1;
    curl_off_t nFileTime = -1;
    curl_easy_getinfo(static_cast<CURL*>(pCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nLength);
    curl_easy_getinfo(static_cast<CURL*>(pCurl), CURLINFO_FILETIME_T, &nFileTime);
    if (nLength >= 0) {
        nSize = static_cast<std::uint64_t>(nLength);
    }
    if (nFileTime >= 0) {
        nTime = static_cast<std::int64_t>(nFileTime);
    }
}

Outcome CurlTransfer::openSource(const std::filesystem::path& oLocal, const std::string& cText,
                                 std::ifstream& oFile, std::uint64_t& nSize) {
    // With oLocal empty the text counts even when it is empty too: an upload of 0 bytes, not an
    // error.
    nSize = cText.size();
    if (!oLocal.empty()) {
        std::error_code oError;
        // This overload reports a failure in oError instead of throwing. nSize is then no real
        // size, and the caller has to go by the outcome.
        nSize = std::filesystem::file_size(oLocal, oError);
        oFile.open(oLocal, std::ios::binary);
        if (oError || !oFile) {
            return Outcome(Failure::Local, "cannot read the local file");
        }
    }
    return Outcome();
}

// libcurl gives one code for every abort by the progress callback, so the fields that onProgress()
// set tell the causes apart. With any other code, a signal that came in changes nothing in
// oOutcome.
Outcome CurlTransfer::judge(int nCode, const Outcome& oOutcome) const {
    if (nCode == CURLE_ABORTED_BY_CALLBACK && _StoppedBy != 0) {
        return oOutcome.as(Failure::NotTried, std::string("stopped by ") + StopSignal::name(_StoppedBy));
    }
    if (nCode == CURLE_ABORTED_BY_CALLBACK && _Verdict != TransferPace::Verdict::Going) {
        // Too slow or past its deadline: the connection counts as broken.
        bool bDeadline = _Verdict == TransferPace::Verdict::PastDeadline;
        // A missed deadline is told with the seconds since the request began, any other verdict
        // with those since the first byte.
        return Outcome(Failure::Broken,
                       _Pace.describe(_Verdict, bDeadline ? _Elapsed : _Moving, _Moved));
    }
    if (nCode == CURLE_WRITE_ERROR && _Overflowed) {
        // No state file or listing is that large: for good, no retry.
        return Outcome(Failure::Rejected, limitText(_SinkLimit));
    }
    return oOutcome;
}

// A return other than 0 makes libcurl end the request with CURLE_ABORTED_BY_CALLBACK. The stop
// signal is judged before the pace, so a request that is both stopped and too slow is told as
// stopped.
int CurlTransfer::onProgress(void* pSelf, curl_off_t nDownTotal, curl_off_t nDownNow,
                             curl_off_t /*nUpTotal*/, curl_off_t nUpNow) {
    CurlTransfer* oSelf = static_cast<CurlTransfer*>(pSelf);
    auto oNow = std::chrono::steady_clock::now();
    oSelf->_Elapsed = std::chrono::duration<double>(oNow - oSelf->_Started).count();
    std::uint64_t nMoved = static_cast<std::uint64_t>(nDownNow + nUpNow);
    if (oSelf->_Moved == 0 && nMoved > 0) {
        oSelf->_FirstByte = oNow;
    }
    oSelf->_Moved = nMoved;
    if (nMoved > 0) {
        oSelf->_Moving = std::chrono::duration<double>(oNow - oSelf->_FirstByte).count();
    }
    std::uint64_t nExpected = oSelf->_Expected;
    // Without a size from pace(), the total that libcurl learnt serves the pace. _Expected itself
    // stays 0, which keeps bDataLeft true and a stoppable download stoppable to its end.
    if (nExpected == 0 && nDownTotal > 0) {
        nExpected = static_cast<std::uint64_t>(nDownTotal);
    }
    // An upload whose data went out finishes with its rename: once the
    // server's reply after the data came, where that is known.
    bool bDataLeft = oSelf->_Expected == 0 || oSelf->_Moved < oSelf->_Expected;
    // With 1000 bytes expected and 1000 moved, bDataLeft is false and a stop lets the rename
    // finish; after untilReply() the request stays unsettled until settle().
    bool bUnsettled = oSelf->_ByReply ? !oSelf->_Settled : bDataLeft;
    bool bGraceOver = StopSignal::graceOver();
    if (StopSignal::received() != 0 && ((oSelf->_Stoppable && bUnsettled) || bGraceOver)) {
        oSelf->_StoppedBy = StopSignal::received();
        return 1;
    }
    // Commands and downloads have no bytes going up, so the watcher hears only of uploads whose
    // size pace() was given.
    if (oSelf->_Watcher && oSelf->_Expected > 0 && nUpNow > 0) {
        oSelf->_Watcher(nMoved, oSelf->_Moving);
    }
    oSelf->_Verdict = oSelf->_Pace.judge(oSelf->_Elapsed, oSelf->_Moving, oSelf->_Moved, nExpected);
    return oSelf->_Verdict == TransferPace::Verdict::Going ? 0 : 1;
}

std::size_t CurlTransfer::onWrite(char* cData, std::size_t nSize, std::size_t nCount,
                                  void* pSelf) {
    CurlTransfer* oSelf = static_cast<CurlTransfer*>(pSelf);
    std::size_t nBytes = nSize * nCount;
    if (oSelf->_Sink == nullptr) {
        // What libcurl reports of a file it only looks at (size, time).
        return nBytes;
    }
    // With a limit of 100 and 90 bytes held, a block of 10 is taken and one of 11 refused whole.
    // Returning less than was offered makes libcurl fail with CURLE_WRITE_ERROR, and _Overflowed
    // tells judge() why.
    if (oSelf->_Sink->size() + nBytes > oSelf->_SinkLimit) {
        oSelf->_Overflowed = true;
        return 0;
    }
    oSelf->_Sink->append(cData, nBytes);
    if (oSelf->_Arrival) {
        oSelf->_Arrival();
    }
    return nBytes;
}

std::size_t CurlTransfer::onRead(char* cData, std::size_t nSize, std::size_t nCount,
                                 void* pSelf) {
    CurlTransfer* oSelf = static_cast<CurlTransfer*>(pSelf);
    std::size_t nRoom = nSize * nCount;
    if (oSelf->_SourceText != nullptr) {
        std::size_t nLeft = oSelf->_SourceText->size() - oSelf->_SourceOffset;
        // With 10 bytes left and room for 4, the calls give 4, 4, 2 and then 0, which tells
        // libcurl that the data is over.
        std::size_t nTake = nLeft < nRoom ? nLeft : nRoom;
        oSelf->_SourceText->copy(cData, nTake, oSelf->_SourceOffset);
        oSelf->_SourceOffset += nTake;
        return nTake;
    }
    if (oSelf->_Source == nullptr) {
        // Returning 0 here would pass for the end of the data, and so for an empty upload.
        return CURL_READFUNC_ABORT;
    }
    if (oSelf->_SourceLength) {
        // A range ends where its length does, not at the end of the file.
        nRoom = static_cast<std::size_t>(
            std::min<std::uint64_t>(nRoom, *oSelf->_SourceLength - oSelf->_SourceRead));
        // Returned before the read: reading 0 bytes would not reach the end of the file, and the
        // check below would take that for a failure.
        if (nRoom == 0) {
            return 0;
        }
    }
    oSelf->_Source->read(cData, static_cast<std::streamsize>(nRoom));
    std::streamsize nRead = oSelf->_Source->gcount();
    // A short last block sets failbit along with eofbit and is still good data. Only a bad stream,
    // or nothing read before the end, aborts.
    if (oSelf->_Source->bad() || (nRead == 0 && !oSelf->_Source->eof())) {
        return CURL_READFUNC_ABORT;
    }
    oSelf->_SourceRead += static_cast<std::uint64_t>(nRead);
    return static_cast<std::size_t>(nRead);
}

}  // namespace ftpdeploy
