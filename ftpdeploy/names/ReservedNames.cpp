/*
 * Tells the tool's own names from others at two levels: why() refuses source entries by how a name
 * begins, while isOwn() wants the exact name or a fully parsed temporary.
 */
#include "names/ReservedNames.h"

#include "names/TemporaryNames.h"

namespace ftpdeploy {

const std::string& ReservedNames::stateFile() {
    static const std::string cName = ".ftpdeploy-state";
    return cName;
}

const std::string& ReservedNames::lock() {
    static const std::string cName = ".ftpdeploy-lock";
    return cName;
}

std::string ReservedNames::why(const std::string& cName) {
    // A prefix test: ".ftpdeploy-lock2" is refused too.
    if (cName.rfind(lock(), 0) == 0) {
        return "the name of ftpdeploy's own lock on the destination";
    }
    if (cName == stateFile()) {
        return "the name of ftpdeploy's own state file";
    }
    if (TemporaryNames::hasReservedForm(cName)) {
        return "in the form of ftpdeploy's own temporary names (.ftpdeploy-tmp-*, .ftpdeploy-old-*)";
    }
    return std::string();
}

// ".ftpdeploy-tmp-notes" is not own, though why() refuses it.
bool ReservedNames::isOwn(const std::string& cName) {
    return cName == stateFile() || cName == lock() ||
           TemporaryNames::kindOf(cName) != TemporaryNames::Kind::None;
}

}  // namespace ftpdeploy
