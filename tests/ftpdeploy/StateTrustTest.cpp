// What a run may rely on of the state file it found: its entries, whether
// removal may go on, and the notes it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/StateTrust.h"

namespace ftpdeploy {
namespace {

// Destination the tested run deploys to. Only a state text naming exactly this string gives _Owned
// in the cases below.
const std::string cWhere = "ftp.test /site";

// Lets StateFile write the text itself, so the cases follow its format. It holds one entry, hence
// the 1 expected as _Entries; an empty cDestination gives the text that names no destination.
std::string stateOf(const std::string& cDestination) {
    StateFile oState;
    oState.setDestination(cDestination);
    oState.set("index.html", StateEntry{5, 1600000000, 1600000100, 5});
    return oState.text();
}

// Each text is read for cWhere. _Owned and _Other are no opposites: a text that names no
// destination and one that cannot be read leave both false.
TEST(StateTrustTest, ReadTextDecidesTheEntriesTheRemovalAndTheNotes) {
    struct Case {
        const char* _Name;
        std::string _Text;
        // Matters here only for an unreadable text: false gives the note that every file counts as
        // new, true the one that nothing is removed. _Owned is false either way.
        bool _SetsTimes;
        bool _Owned;
        bool _Other;
        std::size_t _Entries;
        std::vector<std::string> _Notes;
    };
    // A good text with one bad line behind it: the bad line costs only itself. The good entry
    // still counts, so the size is 1, and the state is still owned.
    const std::string cBadEntry = stateOf(cWhere) + "file 1 x - - bad.html\n";
    const std::vector<Case> aCases{
        {"this destination's", stateOf(cWhere), false, true, false, 1, {}},
        {"another destination's", stateOf("ftp.other /www"), false, false, true, 1,
         {"note: the state file on the server belongs to ftp.other /www, not to " + cWhere +
          ": a file counts as unchanged only where the server lists it exactly as recorded,"
          " nothing is removed"}},
        {"of the first format, naming no destination", stateOf(""), false, false, false, 1,
         {"note: the state file on the server names no destination: nothing is removed in this"
          " run"}},
        {"not a state file, times not kept", "<html>", false, false, false, 0,
         {"note: the state file on the server is unreadable: every file counts as new"}},
        {"not a state file, times kept", "<html>", true, false, false, 0,
         {"note: the state file on the server is unreadable: nothing is removed in this run"}},
        {"with an entry it cannot read", cBadEntry, false, true, false, 1, {}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        StateTrust oTrust = StateTrust::read(oCase._Text, cWhere, oCase._SetsTimes);
        EXPECT_EQ(oTrust._Owned, oCase._Owned);
        EXPECT_EQ(oTrust._State.otherDestination(), oCase._Other);
        EXPECT_EQ(oTrust._State.size(), oCase._Entries);
        // Kept as read, for the next run's text to be compared with.
        EXPECT_EQ(oTrust._Text, oCase._Text);
        // The table leaves _Notes empty for this case, as the parser words the note; only its
        // start and the file's name are checked.
        if (oCase._Text == cBadEntry) {
            // The parser's own note for the entry, as a line of its own.
            ASSERT_EQ(oTrust._Notes.size(), 1u);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(oTrust._Notes[0].rfind("note: ", 0), 0u) << oTrust._Notes[0];
            EXPECT_NE(oTrust._Notes[0].find("bad.html"), std::string::npos) << oTrust._Notes[0];
        } else {
            EXPECT_EQ(oTrust._Notes, oCase._Notes);
        }
    }
}

// No state file at all leaves removal allowed, while one too large to read forbids it, though both
// give no entries and an empty _Text. For the oversized one the times flag changes only the end of
// the note.
TEST(StateTrustTest, NoneYetLetsRemovalGoOnAndAnOversizedOneDoesNot) {
    StateTrust oNone = StateTrust::none();
    EXPECT_TRUE(oNone._Owned);
    EXPECT_EQ(oNone._State.size(), 0u);
    EXPECT_TRUE(oNone._Notes.empty());
    EXPECT_EQ(oNone._Text, "");
    for (bool bSetsTimes : {false, true}) {
        StateTrust oBig = StateTrust::oversized("larger than 64 MiB", bSetsTimes);
        EXPECT_FALSE(oBig._Owned);
        EXPECT_EQ(oBig._State.size(), 0u);
        EXPECT_EQ(oBig._Text, "");
        EXPECT_EQ(oBig._Notes,
                  (std::vector<std::string>{
                      std::string("note: the state file on the server is unreadable (larger than 64"
                                  " MiB): ") +
                      (bSetsTimes ? "nothing is removed in this run" : "every file counts as new")}));
    }
}

// Absence is believed only on evidence: the listing is complete and shows the lock, so names with
// a leading dot are visible in it, and still there is no state file.
TEST(StateTrustTest, OnlyACompleteListingWithTheLockAndNoStateFileShowsThereIsNone) {
    auto fnListing = [](std::vector<std::string> aNames, bool bComplete) {
        SiteListing oListing;
        for (const std::string& cName : aNames) {
            SiteEntry oEntry;
            oEntry._Kind = cName == ".ftpdeploy-lock" ? SiteEntry::Kind::Folder : SiteEntry::Kind::File;
            oListing.add(cName, oEntry);
        }
        // Marks the listing as incomplete; a state file might then be among what it could not
        // show.
        if (!bComplete) {
            oListing.addUnreadable();
        }
        return oListing;
    };
    struct Case {
        const char* _Name;
        SiteListing _Listing;
        bool _Absent;
    };
    const std::vector<Case> aCases{
        {"lock, no state file", fnListing({".ftpdeploy-lock", "index.html"}, true), true},
        {"lock and state file", fnListing({".ftpdeploy-lock", ".ftpdeploy-state"}, true), false},
        // A listing without dot names shows neither.
        {"no lock", fnListing({"index.html"}, true), false},
        {"incomplete", fnListing({".ftpdeploy-lock"}, false), false},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(StateTrust::surelyAbsent(&oCase._Listing), oCase._Absent) << oCase._Name;
    }
    // Without a listing nothing is known, so the answer is false as well.
    EXPECT_FALSE(StateTrust::surelyAbsent(nullptr));
}

}  // namespace
}  // namespace ftpdeploy
