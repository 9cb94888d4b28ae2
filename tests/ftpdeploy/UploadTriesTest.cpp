// Where the try after a broken upload starts: from the end of the server's
// temporary, unless the channel says that temporary's size tells nothing
// (ranges wrote it), then from the start without asking.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CapturedStream.h"
#include "FakeChannel.h"
#include "base/Console.h"
#include "names/TemporaryNames.h"
#include "remote/ReplaceProtocol.h"
#include "remote/UploadTries.h"

namespace ftpdeploy {
namespace {

// What UploadTries asks of a connection; the server's temporary holds nOnServer bytes.
struct FakeConnection {
    std::uint64_t _OnServer = 0;
    int _Stats = 0;

    Outcome stat(const std::string& /*cPath*/, std::optional<std::uint64_t>& nSize,
                 std::optional<std::int64_t>& nTime) {
        ++_Stats;
        nSize = _OnServer;
        nTime.reset();
        return Outcome();
    }
    void watch(const std::function<void(std::uint64_t, double)>& /*fnWatcher*/) {}
    std::uint64_t lastSent() const { return 0; }
    void renew() {}
    bool hasLoggedIn() const { return true; }
};

// FakeChannel that breaks its first upload and records each upload's offset.
class BreakingChannel : public FakeChannel {
public:
    explicit BreakingChannel(bool bResumes) : FakeChannel(Server::Sftp), _Resumes(bResumes) {
        fault(1, Fault::BreakBefore);
    }
    ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                       bool bRename) override {
        _Offsets.push_back(nOffset);
        return FakeChannel::upload(oJob, oUpload, nOffset, bRename);
    }
    bool resumes(const std::string& /*cTemporary*/) const override { return _Resumes; }

    std::vector<std::uint64_t> _Offsets;

private:
    bool _Resumes;
};

TEST(UploadTries, ATemporaryThatRangesWroteIsSentAgainFromTheStartNotResumedFromItsSize) {
    // Whether the channel resumes, the offsets of the two tries, the sizes asked for.
    const std::vector<std::tuple<bool, std::vector<std::uint64_t>, int>> aCases{
        {true, {0, 600}, 1},
        {false, {0, 0}, 0},
    };
    for (const auto& [bResumes, aOffsets, nStats] : aCases) {
        CapturedStream oOut;
        CapturedStream oErr;
        Console oConsole(oOut.get(), oErr.get());
        TemporaryNames oNames("a1b2c3d4");
        ReplaceProtocol oProtocol(oNames, oConsole);
        BreakingChannel oChannel(bResumes);
        FakeConnection oConnection;
        oConnection._OnServer = 600;
        UploadTries oTries;
        oTries._Job._Final = "/d/f";
        oTries._Job._Temporary = oNames.upload("/d");
        SiteUpload oUpload;
        oUpload._Path = "f";
        oUpload._Local = "large.bin";
        oUpload._Size = 1000;
        EXPECT_FALSE(oTries.attempt(oConnection, oProtocol, oChannel, oUpload, false).ok());
        oTries.attempt(oConnection, oProtocol, oChannel, oUpload, false);
        EXPECT_EQ(oChannel._Offsets, aOffsets) << bResumes;
        EXPECT_EQ(oConnection._Stats, nStats) << bResumes;
    }
}

}  // namespace
}  // namespace ftpdeploy
