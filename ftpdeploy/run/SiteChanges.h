#pragma once

#include <functional>
#include <string>

#include "base/Console.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// A folder a run makes, as SiteChanges::makeFolder takes it.
struct FolderChange {
    std::string _Path;
    // The folders above it too (the destination).
    bool _Parents = false;
    // The listing above it shows it missing: -whatif need not ask.
    bool _SurelyMissing = false;
    // How the lines name it.
    std::string _Shown;
    // With -whatif, a line after the one that says it would be made.
    std::string _WhatIfNote;
};

// What a run changes on the server, and the lines that tell it: each change
// made and told in the past ("removed X"), or with -whatif not made and told
// as what would be ("would remove X"). The one place that knows -whatif:
// the run asks writes() only where -whatif takes another way (no lock; the
// files to send only listed; an old copy it would rename back still missing
// from what the plan sees).
class SiteChanges {
public:
    SiteChanges(Console& oConsole, bool bWhatIf) : _Console(oConsole), _WhatIf(bWhatIf) {}

    // Changes are made: no -whatif.
    bool writes() const { return !_WhatIf; }

    // Made unless it is there (bMade: this call made it, or with -whatif
    // would); with -whatif only looked for, unless it is surely missing.
    Outcome makeFolder(RemoteSite& oSite, const FolderChange& oFolder, bool& bMade);
    // Made only where nothing has its name (bMade), told as makeFolder tells
    // it; a refusal is no failure. Not for -whatif.
    Outcome makeNewFolder(RemoteSite& oSite, const FolderChange& oFolder, bool& bMade);
    // A folder that could not be made (or, with -whatif, looked for).
    void folderFailed(const std::string& cShown, const Outcome& oOutcome);
    // On success the line is the verb and cWhat: "removed" + cWhat, "would remove" + cWhat.
    Outcome removeFile(RemoteSite& oSite, const std::string& cPath, const std::string& cWhat);
    Outcome removeFolder(RemoteSite& oSite, const std::string& cPath, const std::string& cWhat);
    Outcome rename(RemoteSite& oSite, const std::string& cFrom, const std::string& cTo,
                   const std::string& cWhat);
    // The run's own file (the state file), without a line; with -whatif not written.
    Outcome put(RemoteSite& oSite, const SiteUpload& oUpload, SiteFile& oPut);

private:
    // The line of a folder made (or, with -whatif, that would be).
    void made(const FolderChange& oFolder);
    // cDone in the past ("removed"), cWould after "would " ("remove").
    Outcome change(const char* cDone, const char* cWould, const std::string& cWhat,
                   const std::function<Outcome()>& fnMake);

    Console& _Console;
    bool _WhatIf;
};

}  // namespace ftpdeploy
