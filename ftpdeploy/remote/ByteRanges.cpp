/*
 * Deals the pieces of a file out to writers. _Ranges keeps each piece for good; _Pending queues
 * the indexes that wait for a writer. take() removes an index, and only broke() or handBack() puts
 * it back.
 */
#include "remote/ByteRanges.h"

#include <algorithm>

namespace ftpdeploy {

ByteRanges::ByteRanges(std::uint64_t nSize, int nCount, std::uint64_t nMinimum) {
    std::uint64_t nMost = std::max<std::uint64_t>(1, nMinimum == 0 ? nSize : nSize / nMinimum);
    std::uint64_t nPieces = std::min<std::uint64_t>(nMost, static_cast<std::uint64_t>(std::max(1, nCount)));
    // Rounded up so that the pieces cover the file: 10 bytes in 4 ranges give lengths 3, 3, 3 and
    // 1.
    std::uint64_t nLength = nPieces > 1 ? (nSize + nPieces - 1) / nPieces : nSize;
    // An empty file still gets one range, of length 0, so there is something to take.
    for (std::uint64_t nOffset = 0; nOffset < nSize || _Ranges.empty(); nOffset += nLength) {
        ByteRange oRange;
        oRange._Offset = nOffset;
        oRange._Length = std::min(nLength, nSize - nOffset);
        _Pending.push_back(_Ranges.size());
        _Ranges.push_back(oRange);
        if (nLength == 0) {
            break;
        }
    }
}

std::optional<std::size_t> ByteRanges::take() {
    if (_Pending.empty() || _GivenUp) {
        return std::nullopt;
    }
    std::size_t nIndex = _Pending.front();
    _Pending.pop_front();
    ++_Ranges[nIndex]._Tries;
    return nIndex;
}

void ByteRanges::advance(std::size_t nIndex, std::uint64_t nBytes) {
    ByteRange& oRange = _Ranges[nIndex];
    // Capped, since _Done beyond _Length would wrap left() round to a huge number.
    oRange._Done += std::min(nBytes, oRange.left());
}

bool ByteRanges::broke(std::size_t nIndex) {
    if (_Ranges[nIndex]._Tries >= nTriesEach) {
        _GivenUp = true;
        return false;
    }
    _Pending.push_back(nIndex);
    return true;
}

void ByteRanges::handBack(std::size_t nIndex) {
    // Undoes the count made by take(); at the front, the range is the next one handed out.
    --_Ranges[nIndex]._Tries;
    _Pending.push_front(nIndex);
}

bool ByteRanges::complete() const {
    return std::all_of(_Ranges.begin(), _Ranges.end(),
                       [](const ByteRange& oRange) { return oRange.left() == 0; });
}

std::uint64_t ByteRanges::confirmed() const {
    std::uint64_t nBytes = 0;
    for (const ByteRange& oRange : _Ranges) {
        nBytes += oRange._Done;
    }
    return nBytes;
}

}  // namespace ftpdeploy
