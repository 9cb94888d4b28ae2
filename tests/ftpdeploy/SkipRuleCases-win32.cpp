// As NTFS compares names: each letter without regard to case, none folded into another.
#include "SkipRuleCases.h"

namespace ftpdeploy {

std::vector<SkipRuleCase> skipRuleCases() {
    return {
        {"App_Data", "app_data", true},
        {"data/cache", "Data/Cache", true},
        {"Ä", "ä", true},
        {"DATEN_Ä", "Daten_ä", true},
        {"Данные", "данные", true},
        // A lookalike is another name, and NTFS folds no letter into two.
        {"Daten_ä", "Daten_a", false},
        {"Müller", "Muller", false},
        {"STRASSE", "straße", false},
    };
}

}  // namespace ftpdeploy
