#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ftpdeploy {

// One piece of a file, written at its own offset: _Done bytes of it are
// confirmed by the server.
struct ByteRange {
    std::uint64_t _Offset = 0;
    std::uint64_t _Length = 0;
    std::uint64_t _Done = 0;
    int _Tries = 0;

    // Where the next write of it starts.
    std::uint64_t next() const { return _Offset + _Done; }
    std::uint64_t left() const { return _Length - _Done; }
};

// A file split into ranges and what became of each: pending, being written,
// done, or given up after its tries. A range that breaks goes on from where
// its confirmed bytes end. Not shared between threads by itself.
class ByteRanges {
public:
    static constexpr int nTriesEach = 3;

    // nSize in at most nCount ranges of at least nMinimum bytes (a file
    // shorter than that is one range), the last one the short one.
    ByteRanges(std::uint64_t nSize, int nCount, std::uint64_t nMinimum);

    const std::vector<ByteRange>& ranges() const { return _Ranges; }
    const ByteRange& range(std::size_t nIndex) const { return _Ranges[nIndex]; }

    // A pending range to write, and one try of it counted.
    std::optional<std::size_t> take();
    // nBytes more of it confirmed.
    void advance(std::size_t nIndex, std::uint64_t nBytes);
    // Its writer broke: back among the pending ones while it has tries
    // left; false when it is given up, and with it the whole file.
    bool broke(std::size_t nIndex);
    // Its writer stopped before trying it (it could not connect): pending
    // again, the try not counted.
    void handBack(std::size_t nIndex);

    // Every byte is confirmed.
    bool complete() const;
    bool givenUp() const { return _GivenUp; }
    std::uint64_t confirmed() const;

private:
    std::vector<ByteRange> _Ranges;
    std::deque<std::size_t> _Pending;
    bool _GivenUp = false;
};

}  // namespace ftpdeploy
