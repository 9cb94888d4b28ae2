// The send plan: which folders a run makes and which files it sends, keeps
// or checks, from the source, what the server listed and the state file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plan/SendPlan.h"

namespace ftpdeploy {
namespace {

using Kind = SiteEntry::Kind;
using Fold = FolderStep::Action;
using Act = FileStep::Action;
// Feeds SendPlan small hand-built server listings and state files, and pins the action, the
// existence flag and the reason it answers with. The helpers stack up: entry() and file() make a
// listed name, listed() gathers names into a listing, root() and top() wrap that in an inventory,
// and stateOf() makes the record of earlier runs. The tables pass these to make(), which plans
// folders and files in one call, and to decide(), which settles a file from an exact answer and so
// ends what make() left as Check. The last tests read Inventory::file() and listingZone()
// directly.
constexpr TimePrecision Sec = TimePrecision::Seconds;
constexpr TimePrecision Min = TimePrecision::Minutes;
constexpr TimePrecision Day = TimePrecision::Days;
constexpr TimePrecision NoTime = TimePrecision::None;

// The source file of every case: 5 bytes of 2020-01-02 03:04:45 UTC.
constexpr std::int64_t nT = 1577934285;
// nT with its 45 seconds cut off: what a listing that shows only minutes gives for the source's
// time.
constexpr std::int64_t nMinute = 1577934240;       // 03:04:00
// nT less 11085 seconds (3 h 4 min 45 s), as a listing that shows only days gives it.
constexpr std::int64_t nDay = 1577923200;          // 2020-01-02 00:00:00
// It lies 115 seconds after nT and so in another minute. Mixing up the source's time and the
// server's stamp therefore shows even in the cases with minute precision.
constexpr std::int64_t nAfterUpload = 1577934400;  // 03:06:40, as the server stamped it

// Without a time the precision becomes None whatever the caller passed, so the default of Seconds
// cannot claim exactness for a time that is not there.
SiteEntry entry(Kind nKind, std::optional<std::uint64_t> nSize = std::nullopt,
                std::optional<std::int64_t> nTime = std::nullopt, TimePrecision nPrecision = Sec) {
    return SiteEntry{nKind, nSize, nTime, nTime ? nPrecision : NoTime};
}

// A listing is complete unless bComplete is false. Only a complete one can prove a name missing;
// an incomplete one still vouches for the names it does have.
SiteListing listed(const std::vector<std::pair<std::string, SiteEntry>>& aEntries,
                   bool bComplete = true) {
    SiteListing oListing;
    for (const auto& [cName, oEntry] : aEntries) {
        oListing.add(cName, oEntry);
    }
    if (!bComplete) {
        // One unreadable line is enough to make the listing incomplete, since that line might have
        // held the name being looked for.
        oListing.addUnreadable();
    }
    return oListing;
}

SiteEntry file(std::uint64_t nSize, std::int64_t nTime, TimePrecision nPrecision = Sec) {
    return entry(Kind::File, nSize, nTime, nPrecision);
}

// Complete and without names, so it proves that whatever is looked up in it is missing. That
// differs from a folder with no listing at all, which proves nothing.
const SiteListing oEmpty = listed({});

// The folders of a path, parents first, as a source tree gives them.
std::vector<std::string> foldersOf(const std::string& cPath) {
    // Each slash ends one parent: "d/e/f" gives "d" and then "d/e", while "f" gives no folder. The
    // last name is the file and is left out.
    std::vector<std::string> aFolders;
    for (std::size_t nSlash = cPath.find('/'); nSlash != std::string::npos;
         nSlash = cPath.find('/', nSlash + 1)) {
        aFolders.push_back(cPath.substr(0, nSlash));
    }
    return aFolders;
}

// Without an entry the state file has no record of the path, which stands for a file this tool has
// not sent before. The flag for another destination is set in either case, so it can be tested
// with and without a record.
StateFile stateOf(const std::string& cPath, const std::optional<StateEntry>& oEntry,
                  bool bOtherDestination = false) {
    StateFile oState;
    oState.setOtherDestination(bOtherDestination);
    if (oEntry) {
        oState.set(cPath, *oEntry);
    }
    return oState;
}

// Sent as the source is now; the server stamped it nAfterUpload.
const StateEntry oVouches{5, nT, nAfterUpload, std::nullopt};

// The destination's listing with one name in it.
Inventory root(const std::string& cName, const SiteEntry& oEntry, bool bComplete = true) {
    return Inventory{{{"", listed({{cName, oEntry}}, bComplete)}}};
}

// aExpected runs parallel to aFolders and needs one action for each folder, because the test reads
// both with the same index.
struct FolderCase {
    const char* cCase;
    std::vector<std::string> aFolders;
    Inventory oInventory;
    std::vector<Fold> aExpected;
};

// A folder its parent's listing shows is kept, even if that listing is incomplete. Create needs
// proof: a complete listing without the name, or a parent that is itself created. What remains is
// Ensure, as for a file or link of that name. In the nested case "a" is missing from the
// destination, so "a/b" and "a/b/c" are created although older listings show them, while "d" is
// kept. A parent that is only ensured does not void its own listing: there "a/b" is kept and "a/c"
// created.
TEST(SendPlan, MakesEachFolderThatIsSurelyMissingAndEnsuresTheUnknownOnes) {
    const SiteEntry oFolder = entry(Kind::Folder);
    const std::vector<FolderCase> aCases{
        {"listed as a folder", {"a"}, root("a", oFolder), {Fold::Keep}},
        {"incomplete listing that has it", {"a"}, root("a", oFolder, false), {Fold::Keep}},
        {"missing from a complete listing", {"a"}, {{{"", oEmpty}}}, {Fold::Create}},
        {"incomplete listing without it", {"a"}, root("b", oFolder, false), {Fold::Ensure}},
        {"a file of its name", {"a"}, root("a", file(1, nT)), {Fold::Ensure}},
        {"a link of its name", {"a"}, root("a", entry(Kind::Other)), {Fold::Ensure}},
        {"an undecided line", {"a"}, root("a", entry(Kind::Undecided)), {Fold::Ensure}},
        // The listings of "a" and "a/b" cannot hold for folders that are new.
        {"nested new folders",
         {"a", "a/b", "a/b/c", "d"},
         {{{"", listed({{"d", oFolder}})},
           {"a", listed({{"b", oFolder}})},
           {"a/b", listed({{"c", oFolder}})}}},
         {Fold::Create, Fold::Create, Fold::Create, Fold::Keep}},
        {"parent only ensured, but listed",
         {"a", "a/b", "a/c"},
         {{{"a", listed({{"b", oFolder}})}}},
         {Fold::Ensure, Fold::Keep, Fold::Create}},
        {"nothing listed", {"a", "a/b"}, {}, {Fold::Ensure, Fold::Ensure}},
    };
    for (const FolderCase& oCase : aCases) {
        // No source files and an empty state file: the folder steps must follow from the inventory
        // alone.
        SendPlan oPlan = SendPlan::make(oCase.aFolders, {}, oCase.oInventory, StateFile(), true);
        // Stops the test on a wrong count, since the loop below indexes the steps by the position
        // of the source's folder.
        ASSERT_EQ(oPlan.folders().size(), oCase.aFolders.size()) << oCase.cCase;
        for (std::size_t nAt = 0; nAt < oCase.aFolders.size(); ++nAt) {
            const FolderStep& oStep = oPlan.folders()[nAt];
            EXPECT_EQ(oStep._Path, oCase.aFolders[nAt]) << oCase.cCase;
            EXPECT_EQ(oStep._Action, oCase.aExpected[nAt]) << oCase.cCase << ": " << oStep._Path;
            // For folders only the presence of a reason is required; its wording is not pinned as
            // it is for files.
            EXPECT_FALSE(oStep._Reason.empty()) << oCase.cCase;
        }
        EXPECT_TRUE(oPlan.files().empty());
    }
}

// One source file and what the plan must say of it. bExists is true only where the listing shows a
// file of that name, so a folder, a link, an undecided line or a missing listing gives false. The
// last two fields have defaults, which lets most rows end at the reason; a row that sets bOther
// must also give nTime, as the order is fixed.
struct FileCase {
    const char* cCase;
    std::string cPath;
    Inventory oInventory;
    std::optional<StateEntry> oSent;
    bool bSetsTimes;
    Act nAction;
    bool bExists;
    const char* cReason;
    std::int64_t nTime = nT;
    // The state file names another destination.
    bool bOther = false;
};

// The inventory for a file "f" that lies directly in the destination.
Inventory top(const SiteEntry& oEntry) { return root("f", oEntry); }

// With bSetsTimes the listing is asked first: another size sends, an exact time keeps or sends,
// and a coarse time that agrees keeps only with a matching record. Without it the server's times
// are its own stamps, so a file needs a record that still fits the source, and the listing is then
// compared with the recorded stamp. A complete listing without the file gives "not on the server"
// even where there is no record. Check is left for what the listing cannot settle.
TEST(SendPlan, KeepsSendsOrChecksEachFileByWhatTheListingAndTheStateFileSay) {
    const SiteEntry oSame = file(5, nT);
    const SiteEntry oStamped = file(5, nAfterUpload);
    // Records 4 bytes where the source has 5, so the source counts as changed although the time
    // agrees.
    const StateEntry oOtherSize{4, nT, nAfterUpload, std::nullopt};
    // One second off is enough: the source's time is compared with the recorded one exactly, not
    // by the minute.
    const StateEntry oOtherTime{5, nT - 1, nAfterUpload, std::nullopt};
    // The record fits the source but has no stamp to compare the listing with, so the file cannot
    // be kept on a server that does not keep given times.
    const StateEntry oNoServerTime{5, nT, std::nullopt, std::nullopt};
    // The server stored 7 bytes (line ends) and listed them since.
    const StateEntry oServerSize{5, nT, nAfterUpload, 7};
    // The destination is listed completely and is empty, so "d" must be created, and any file
    // below it is new without a look at a listing.
    const Inventory oNewFolder{{{"", oEmpty}}};
    const SiteListing oListed = listed({{"f", oSame}});
    // The destination's listing cannot tell what "d" is, so the folder is only ensured. Yet "d"
    // has a listing of its own, and that one decides about the file.
    const Inventory oEnsured{{{"", listed({{"d", entry(Kind::Undecided)}})}, {"d", oListed}}};
    const Inventory oKept{{{"", listed({{"d", entry(Kind::Folder)}})}, {"d", oListed}}};
    // Here "d" is ensured as well, because a link has its name, and its own listing is complete
    // and empty. The file is surely missing and is sent, not checked.
    const Inventory oMade{{{"", listed({{"d", entry(Kind::Other)}})}, {"d", oEmpty}}};
    // The folder is known to exist but was not listed, so nothing is known of the files in it and
    // they are checked.
    const Inventory oKeptUnlisted = root("d", entry(Kind::Folder));

    // Coarse times are compared by the minute or day they fall in. The stamp 03:06:40 falls in the
    // minute 1577934360 (03:06:00), so that row keeps the file, but with a state file of another
    // destination the same row is only checked. Before 1970 the cut must go downwards: -30 belongs
    // to the minute that starts at -60, whereas rounding towards zero would give 0 and miss the
    // match. nDay + 86399 is the last second of the same day, and nDay - 86400 the day before.
    const std::vector<FileCase> aCases{
        // A server that keeps given times: the listing decides alone.
        {"same size and time", "f", top(oSame), {}, true,
         Act::Keep, true, "unchanged"},
        {"a second later", "f", top(file(5, nT + 1)), {}, true,
         Act::Send, true, "time differs on the server"},
        {"other size", "f", top(file(6, nT)), {}, true,
         Act::Send, true, "size differs on the server"},
        {"not listed", "f", root("g", oSame), {}, true,
         Act::Send, false, "not on the server"},
        {"incomplete listing", "f", root("g", oSame, false), {}, true,
         Act::Check, false, "listing cannot tell"},
        {"undecided line", "f", top(entry(Kind::Undecided)), {}, true,
         Act::Check, false, "listing cannot tell"},
        {"no size", "f", top(entry(Kind::File, std::nullopt, nT)), {}, true,
         Act::Check, true, "listing cannot tell"},
        {"no time", "f", top(entry(Kind::File, 5)), {}, true,
         Act::Check, true, "listing cannot tell"},
        {"time of no precision", "f", top(file(5, nT, NoTime)), {}, true,
         Act::Check, true, "listing cannot tell"},
        {"a folder where the file is", "f", top(entry(Kind::Folder)), oVouches, true,
         Act::Send, false, "something else has its name on the server"},
        {"a link where the file is", "f", top(entry(Kind::Other)), oVouches, true,
         Act::Send, false, "something else has its name on the server"},
        // Coarse times: equal ones keep only what the state file vouches for.
        {"same minute, vouched", "f", top(file(5, nMinute, Min)), oVouches, true,
         Act::Keep, true, "unchanged"},
        {"same minute, no state", "f", top(file(5, nMinute, Min)), {}, true,
         Act::Check, true, "listed time too coarse"},
        {"same minute, sent older", "f", top(file(5, nMinute, Min)), oOtherTime, true,
         Act::Check, true, "listed time too coarse"},
        {"next minute", "f", top(file(5, nMinute + 60, Min)), oVouches, true,
         Act::Check, true, "listed time differs"},
        {"an hour off (local time)", "f", top(file(5, nMinute - 3600, Min)), oVouches, true,
         Act::Check, true, "listed time differs"},
        {"minute before 1970", "f", top(file(5, -60, Min)), StateEntry{5, -30, -30, {}}, true,
         Act::Keep, true, "unchanged", -30},
        {"same day, vouched", "f", top(file(5, nDay, Day)), oVouches, true,
         Act::Keep, true, "unchanged"},
        {"same day, no state", "f", top(file(5, nDay + 86399, Day)), {}, true,
         Act::Check, true, "listed time too coarse"},
        {"day before", "f", top(file(5, nDay - 86400, Day)), oVouches, true,
         Act::Check, true, "listed time differs"},
        {"coarse, other size", "f", top(file(6, nDay, Day)), oVouches, true,
         Act::Send, true, "size differs on the server"},
        // Folders.
        {"destination not listed", "f", {}, oVouches, true,
         Act::Check, false, "its folder was not listed"},
        {"folder not listed", "d/f", oKeptUnlisted, oVouches, true,
         Act::Check, false, "its folder was not listed"},
        {"folder listed", "d/f", oKept, {}, true,
         Act::Keep, true, "unchanged"},
        {"new folder", "d/f", oNewFolder, oVouches, true,
         Act::Send, false, "its folder is new"},
        {"nested new folder", "d/e/f", oNewFolder, oVouches, false,
         Act::Send, false, "its folder is new"},
        {"ensured folder", "d/f", root("d", entry(Kind::Undecided)), oVouches, true,
         Act::Check, false, "its folder may be missing"},
        {"ensured folder, listed since", "d/f", oEnsured, oVouches, true,
         Act::Keep, true, "unchanged"},
        {"ensured folder, made since", "d/f", oMade, oVouches, true,
         Act::Send, false, "not on the server"},
        // A server that does not keep given times: the state file first.
        {"stamped as recorded", "f", top(oStamped), oVouches, false,
         Act::Keep, true, "unchanged"},
        {"source's time, not the stamp", "f", top(oSame), oVouches, false,
         Act::Send, true, "time differs on the server"},
        {"no state", "f", top(oStamped), {}, false,
         Act::Send, true, "not sent by this tool before"},
        {"no state, destination not listed", "f", {}, {}, false,
         Act::Send, false, "not sent by this tool before"},
        {"no state, not listed", "f", {{{"", oEmpty}}}, {}, false,
         Act::Send, false, "not on the server"},
        {"sent with another size", "f", top(oStamped), oOtherSize, false,
         Act::Send, true, "changed since the last run"},
        {"sent with another time", "f", top(oStamped), oOtherTime, false,
         Act::Send, true, "changed since the last run"},
        {"sent with another time, undecided", "f", top(entry(Kind::Undecided)), oOtherTime, false,
         Act::Send, false, "changed since the last run"},
        {"no stamp recorded", "f", top(oStamped), oNoServerTime, false,
         Act::Send, true, "its time on the server was not recorded"},
        {"server's own size", "f", top(file(7, nAfterUpload)), oServerSize, false,
         Act::Keep, true, "unchanged"},
        {"the source's size, not the server's", "f", top(oStamped), oServerSize, false,
         Act::Send, true, "size differs on the server"},
        {"stamp's minute", "f", top(file(5, 1577934360, Min)), oVouches, false,
         Act::Keep, true, "unchanged"},
        {"source's minute, not the stamp's", "f", top(file(5, nMinute, Min)), oVouches, false,
         Act::Check, true, "listed time differs"},
        {"ensured folder, listed since, no state", "d/f", oEnsured, {}, false,
         Act::Send, true, "not sent by this tool before"},
        // A state file of another destination (the same server by another
        // name): its records keep what the server lists exactly as recorded.
        {"another name, stamped as recorded", "f", top(oStamped), oVouches, false,
         Act::Keep, true, "unchanged", nT, true},
        {"another name, in an ensured folder", "d/f",
         Inventory{{{"", listed({{"d", entry(Kind::Undecided)}})}, {"d", listed({{"f", oStamped}})}}},
         oVouches, false, Act::Keep, true, "unchanged", nT, true},
        {"another name, a copy with other times", "f", top(file(5, nAfterUpload + 7)), oVouches, false,
         Act::Send, true, "time differs on the server", nT, true},
        {"another name, the server's own size", "f", top(file(7, nAfterUpload)), oServerSize, false,
         Act::Keep, true, "unchanged", nT, true},
        {"another name, another size", "f", top(file(6, nAfterUpload)), oVouches, false,
         Act::Send, true, "size differs on the server", nT, true},
        {"another name, the stamp's minute", "f", top(file(5, 1577934360, Min)), oVouches, false,
         Act::Check, true, "listed time too coarse for a state file of another destination", nT, true},
        {"another name, source changed since", "f", top(oStamped), oOtherTime, false,
         Act::Send, true, "changed since the last run", nT, true},
        {"another name, not recorded", "f", top(oStamped), {}, false,
         Act::Send, true, "not sent by this tool before", nT, true},
        {"another name, a server that keeps given times", "f", top(file(5, nMinute, Min)), oVouches, true,
         Act::Keep, true, "unchanged", nT, true},
    };
    for (const FileCase& oCase : aCases) {
        // Size 5 is fixed here, so the rows vary the server's side and the record; only the row
        // before 1970 replaces the source's time.
        std::vector<SourceFile> aFiles{{oCase.cPath, {}, 5, oCase.nTime}};
        // The file's parent folders go into the same call, since reasons such as "its folder is
        // new" depend on what is planned for them.
        SendPlan oPlan = SendPlan::make(foldersOf(oCase.cPath), aFiles, oCase.oInventory,
                                        stateOf(oCase.cPath, oCase.oSent, oCase.bOther), oCase.bSetsTimes);
        ASSERT_EQ(oPlan.files().size(), 1u) << oCase.cCase;
        const FileStep& oStep = oPlan.files()[0];
        // _File is the file's position in the source list, not a path, so that list must keep its
        // order while the plan is in use.
        EXPECT_EQ(oStep._File, 0u) << oCase.cCase;
        EXPECT_EQ(oStep._Action, oCase.nAction) << oCase.cCase;
        EXPECT_EQ(oStep._Exists, oCase.bExists) << oCase.cCase;
        EXPECT_EQ(oStep._Reason, oCase.cReason) << oCase.cCase;
    }
}

// Four files with four different outcomes, mixed over new, listed and top folders, show that the
// steps stay in the source's order and are not grouped by folder or action.
TEST(SendPlan, GivesOneStepForEachFileInTheSourcesOrder) {
    std::vector<SourceFile> aFiles{
        {"a/b/x", {}, 5, nT}, {"c/y", {}, 5, nT}, {"c/z", {}, 5, nT}, {"z", {}, 5, nT}};
    // "a" is missing from a complete listing, so "a/b/x" lies in a new folder. "c" is listed
    // without "y" and with a "z" of 6 bytes instead of 5. The top "z" agrees in size and time and
    // is the one file kept.
    Inventory oInventory{{{"", listed({{"c", entry(Kind::Folder)}, {"z", file(5, nT)}})},
                          {"c", listed({{"z", file(6, nT)}})}}};
    SendPlan oPlan = SendPlan::make({"a", "a/b", "c"}, aFiles, oInventory, StateFile(), true);
    ASSERT_EQ(oPlan.files().size(), 4u);
    const std::vector<Act> aExpected{Act::Send, Act::Send, Act::Send, Act::Keep};
    const std::vector<const char*> aReasons{"its folder is new", "not on the server",
                                            "size differs on the server", "unchanged"};
    for (std::size_t nAt = 0; nAt < aFiles.size(); ++nAt) {
        EXPECT_EQ(oPlan.files()[nAt]._File, nAt);
        EXPECT_EQ(oPlan.files()[nAt]._Action, aExpected[nAt]) << aFiles[nAt]._Path;
        EXPECT_EQ(oPlan.files()[nAt]._Reason, aReasons[nAt]) << aFiles[nAt]._Path;
    }
    ASSERT_EQ(oPlan.folders().size(), 3u);
    // Folder steps follow the order of the folders passed in, so "c" is third, after "a" and
    // "a/b".
    EXPECT_EQ(oPlan.folders()[2]._Path, "c");
    EXPECT_EQ(oPlan.folders()[2]._Action, Fold::Keep);
}

// The server's answer for one file, given as kind, size and time, takes the place of the inventory
// in FileCase.
struct DecideCase {
    const char* cCase;
    ServerFile oServer;
    std::optional<StateEntry> oSent;
    bool bSetsTimes;
    Act nAction;
    bool bExists;
    const char* cReason;
    bool bOther = false;
};

// What SIZE and MDTM found, exact to the second: never Check again.
TEST(SendPlan, DecidesACheckedFileBySizeAndExactTime) {
    using SK = ServerFile::Kind;
    // The record is a minute older than the source, so the file must be sent although the server
    // still shows the recorded stamp.
    const StateEntry oSentOlder{5, nT - 60, nAfterUpload, std::nullopt};
    const StateEntry oServerSize{5, nT, nAfterUpload, 7};
    // Where the server's answer leaves a doubt, the file is sent, for there is no later step that
    // could settle it. The kind comes first: an Unknown with the right size and time is still
    // sent. Times must agree to the second, so nMinute, 45 seconds before nT, counts as different
    // even with a matching record. A state file of another destination loses nothing here, because
    // an exact stamp can confirm its record.
    const std::vector<DecideCase> aCases{
        {"missing", {SK::Missing, {}, {}}, oVouches, true,
         Act::Send, false, "not on the server"},
        {"a folder", {SK::Folder, {}, {}}, oVouches, true,
         Act::Send, false, "something else has its name on the server"},
        {"unknown", {SK::Unknown, 5, nT}, oVouches, true,
         Act::Send, false, "the server cannot tell"},
        {"no size", {SK::File, {}, nT}, oVouches, true,
         Act::Send, true, "the server cannot tell"},
        {"no time", {SK::File, 5, {}}, oVouches, true,
         Act::Send, true, "the server cannot tell"},
        {"same", {SK::File, 5, nT}, {}, true,
         Act::Keep, true, "unchanged"},
        {"a second later", {SK::File, 5, nT + 1}, oVouches, true,
         Act::Send, true, "time differs on the server"},
        {"same minute only", {SK::File, 5, nMinute}, oVouches, true,
         Act::Send, true, "time differs on the server"},
        {"other size", {SK::File, 4, nT}, oVouches, true,
         Act::Send, true, "size differs on the server"},
        {"stamped as recorded", {SK::File, 5, nAfterUpload}, oVouches, false,
         Act::Keep, true, "unchanged"},
        {"the source's time", {SK::File, 5, nT}, oVouches, false,
         Act::Send, true, "time differs on the server"},
        {"no state", {SK::File, 5, nAfterUpload}, {}, false,
         Act::Send, true, "not sent by this tool before"},
        {"sent older", {SK::File, 5, nAfterUpload}, oSentOlder, false,
         Act::Send, true, "changed since the last run"},
        {"server's own size", {SK::File, 7, nAfterUpload}, oServerSize, false,
         Act::Keep, true, "unchanged"},
        {"another name, stamped as recorded", {SK::File, 5, nAfterUpload}, oVouches, false,
         Act::Keep, true, "unchanged", true},
        {"another name, a copy with other times", {SK::File, 5, nAfterUpload - 1}, oVouches, false,
         Act::Send, true, "time differs on the server", true},
    };
    for (const DecideCase& oCase : aCases) {
        // The index 3 is only handed through to _File. The path must be the one the state file was
        // filled with, or the record would not be found.
        FileStep oStep = SendPlan::decide(3, SourceFile{"d/f", {}, 5, nT}, oCase.oServer,
                                          stateOf("d/f", oCase.oSent, oCase.bOther), oCase.bSetsTimes);
        EXPECT_EQ(oStep._File, 3u) << oCase.cCase;
        EXPECT_EQ(oStep._Action, oCase.nAction) << oCase.cCase;
        EXPECT_EQ(oStep._Exists, oCase.bExists) << oCase.cCase;
        EXPECT_EQ(oStep._Reason, oCase.cReason) << oCase.cCase;
    }
}

// For removals: an exact time only, and no kind the listing cannot vouch for.
TEST(SendPlan, InventoryGivesAFileAsTheListingsShowIt) {
    using SK = ServerFile::Kind;
    // What Inventory::file() must give for a path. An empty size or time means that the listing
    // did not give it in a usable form.
    struct Case {
        const char* cPath;
        SK nKind;
        std::optional<std::uint64_t> nSize;
        std::optional<std::int64_t> nTime;
    };
    // Three degrees of knowledge: the destination and "d/e" are listed completely, "d"
    // incompletely and "x" not at all. So "gone" and "d/e/gone" are Missing, while "d/gone" and
    // "x/f" are Unknown; "d/f" is still found, as an incomplete listing vouches for what it shows.
    // The time of "minute" is dropped because it is not exact, its size is not. The link loses
    // even the size and time it was listed with.
    Inventory oInventory{{{"", listed({{"exact", file(5, nT)},
                                       {"minute", file(6, nMinute, Min)},
                                       {"sizeless", entry(Kind::File, std::nullopt, nT)},
                                       {"d", entry(Kind::Folder)},
                                       {"link", entry(Kind::Other, 3, nT)},
                                       {"odd", entry(Kind::Undecided)}})},
                          {"d", listed({{"f", file(7, nT)}}, false)},
                          {"d/e", oEmpty}}};
    const std::vector<Case> aCases{
        {"exact", SK::File, 5, nT},
        {"minute", SK::File, 6, std::nullopt},
        {"sizeless", SK::File, std::nullopt, nT},
        {"d", SK::Folder, std::nullopt, std::nullopt},
        {"link", SK::Unknown, std::nullopt, std::nullopt},
        {"odd", SK::Unknown, std::nullopt, std::nullopt},
        {"gone", SK::Missing, std::nullopt, std::nullopt},
        {"d/f", SK::File, 7, nT},
        {"d/gone", SK::Unknown, std::nullopt, std::nullopt},
        {"d/e/gone", SK::Missing, std::nullopt, std::nullopt},
        {"x/f", SK::Unknown, std::nullopt, std::nullopt},
    };
    for (const Case& oCase : aCases) {
        ServerFile oFile = oInventory.file(oCase.cPath);
        EXPECT_EQ(oFile._Kind, oCase.nKind) << oCase.cPath;
        EXPECT_EQ(oFile._Size, oCase.nSize) << oCase.cPath;
        EXPECT_EQ(oFile._Time, oCase.nTime) << oCase.cPath;
    }
    // An empty listing is still a listing; only a folder that was not listed gives a null pointer,
    // which callers have to expect.
    EXPECT_NE(oInventory.listing("d/e"), nullptr);
    EXPECT_EQ(oInventory.listing("x"), nullptr);
}

// Two source files of 5 bytes at nT; the listing gives each at the minute
// with its own shift from the expected time.
struct ZoneCase {
    // nFirst and nSecond are seconds added to the time the server should show. nSecondSize other
    // than 5 takes the second file out of the evidence, and an nZone of 0 means that no shift was
    // accepted.
    const char* cCase;
    bool bSetsTimes;
    std::int64_t nFirst;
    std::int64_t nSecond;
    TimePrecision nPrecision;
    std::uint64_t nSecondSize;
    std::int64_t nZone;
};

// A shift counts as a zone only if at least two files of the right size agree on it, with times
// given to the minute. It must also be a whole number of quarter hours and within the range of
// real zones: -19800 seconds is 22 quarters and passes, 600 seconds is no whole quarter, and 15
// hours is too wide. A single file that shows no shift refutes the zone, since the other may
// simply have changed.
TEST(SendPlan, ReadsTheZoneOfAListingOnlyWhereEveryFileShowsIt) {
    constexpr std::int64_t nHour = 3600;
    const std::vector<ZoneCase> aCases{
        {"both an hour ahead", true, nHour, nHour, Min, 5, nHour},
        {"both behind", true, -5 * nHour - 1800, -5 * nHour - 1800, Min, 5, -5 * nHour - 1800},
        {"without the server's own times, against the recorded ones", false, 2 * nHour,
         2 * nHour, Min, 5, 2 * nHour},
        {"one file matches: the other changed", true, nHour, 0, Min, 5, 0},
        {"two shifts", true, nHour, 2 * nHour, Min, 5, 0},
        {"no whole quarter hour", true, 600, 600, Min, 5, 0},
        {"wider than any zone", true, 15 * nHour, 15 * nHour, Min, 5, 0},
        {"exact times are never a zone", true, nHour, nHour, Sec, 5, 0},
        {"days say nothing of hours", true, nHour, nHour, Day, 5, 0},
        // A file of another size says nothing, and one file alone is no proof.
        {"one file of the right size", true, nHour, nHour, Min, 6, 0},
    };
    const std::vector<SourceFile> aFiles{{"a.html", "a.html", 5, nT}, {"b.html", "b.html", 5, nT}};
    for (const ZoneCase& oCase : aCases) {
        // A server that keeps given times should list the source's time; any other should list the
        // stamp recorded after the upload. The shift is measured from that.
        std::int64_t nBase = oCase.bSetsTimes ? nT : nAfterUpload;
        Inventory oInventory{{{"", listed({{"a.html", file(5, nBase + oCase.nFirst, oCase.nPrecision)},
                                           {"b.html", file(oCase.nSecondSize, nBase + oCase.nSecond,
                                                           oCase.nPrecision)}})}}};
        StateFile oState;
        // Both files have a fitting record, without which the case on recorded times would have
        // nothing to measure against.
        oState.set("a.html", oVouches);
        oState.set("b.html", oVouches);
        EXPECT_EQ(SendPlan::listingZone(aFiles, oInventory, oState, oCase.bSetsTimes), oCase.nZone)
            << oCase.cCase;
    }
}

}  // namespace
}  // namespace ftpdeploy
