// The state file: no text breaks the reader, every entry it keeps names a
// place inside the destination, what it writes it reads back the same
// without a note, and entries written beside the file's own come out as if
// they had been set in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Expect.h"
#include "plan/StateFile.h"

namespace {

using ftpdeploy::StateEntry;
using ftpdeploy::StateFile;
using rtq::fuzz::expect;

bool sameEntry(const StateEntry& oOne, const StateEntry& oOther) {
    return oOne._Size == oOther._Size && oOne._LocalTime == oOther._LocalTime &&
           oOne._ServerTime == oOther._ServerTime && oOne._ServerSize == oOther._ServerSize;
}

bool sameFile(const StateFile& oOne, const StateFile& oOther) {
    if (oOne.destination() != oOther.destination() || oOne.folders() != oOther.folders() ||
        oOne.size() != oOther.size()) {
        return false;
    }
    for (const auto& [cPath, oEntry] : oOne.files()) {
        const StateEntry* pOther = oOther.find(cPath);
        if (pOther == nullptr || !sameEntry(oEntry, *pOther)) {
            return false;
        }
    }
    return true;
}

// Seconds from 1970 to 9999, the years the file's time form holds.
std::int64_t timeOf(FuzzedDataProvider& oData) {
    return oData.ConsumeIntegralInRange<std::int64_t>(0, 253402300799);
}

StateEntry entryOf(FuzzedDataProvider& oData) {
    StateEntry oEntry;
    oEntry._Size = oData.ConsumeIntegral<std::uint64_t>();
    oEntry._LocalTime = timeOf(oData);
    if (oData.ConsumeBool()) {
        oEntry._ServerTime = timeOf(oData);
    }
    if (oData.ConsumeBool()) {
        oEntry._ServerSize = oData.ConsumeIntegral<std::uint64_t>();
    }
    return oEntry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider oData(pData, nSize);
    // Entries a run adds, by path as text() takes them.
    std::map<std::string, StateEntry> aAdded;
    const std::size_t nAdded = oData.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t nAt = 0; nAt < nAdded; ++nAt) {
        std::string cPath = oData.ConsumeRandomLengthString(24);
        StateEntry oEntry = entryOf(oData);
        if (StateFile::isInside(cPath)) {
            aAdded[cPath] = oEntry;
        }
    }
    const std::string cText = oData.ConsumeRemainingBytesAsString();

    StateFile oRead;
    std::vector<std::string> aNotes;
    if (!oRead.parse(cText, aNotes)) {
        expect(oRead.size() == 0 && oRead.folders().empty() && oRead.destination().empty(),
               "a text that is no state file left entries");
        return 0;
    }
    for (const auto& [cPath, oEntry] : oRead.files()) {
        expect(StateFile::isInside(cPath), "the entry [" + std::string(cPath) + "] leaves the destination");
    }
    for (const std::string& cPath : oRead.folders()) {
        expect(StateFile::isInside(cPath), "the folder [" + cPath + "] leaves the destination");
    }
    for (const std::string& cNote : aNotes) {
        expect(cNote.find_first_of("\r\n") == std::string::npos, "a note breaks its line: " + cNote);
    }

    const std::string cWritten = oRead.text();
    StateFile oBack;
    std::vector<std::string> aBackNotes;
    expect(oBack.parse(cWritten, aBackNotes), "what it wrote is no state file:\n" + cWritten);
    expect(aBackNotes.empty(), "what it wrote has an unreadable entry: " +
                                   (aBackNotes.empty() ? std::string() : aBackNotes.front()));
    expect(sameFile(oRead, oBack), "what it wrote reads back otherwise:\n" + cWritten);
    expect(oBack.text() == cWritten, "written twice, it differs:\n" + cWritten);

    // The added entries, written beside the file's own, as if set in a copy.
    std::vector<std::pair<std::string, StateEntry>> aInOrder(aAdded.begin(), aAdded.end());
    const std::string cBeside =
        oRead.text(aInOrder.size(), [&](std::size_t nAt, std::string_view& cPath, StateEntry& oEntry) {
            cPath = aInOrder[nAt].first;
            oEntry = aInOrder[nAt].second;
        });
    StateFile oSet = oRead;
    for (const auto& [cPath, oEntry] : aInOrder) {
        oSet.set(cPath, oEntry);
    }
    expect(cBeside == oSet.text(), "entries written beside differ from the same entries set");
    return 0;
}
