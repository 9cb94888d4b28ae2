// On POSIX: ASCII letters without regard to case, all else byte for byte.
#include "SkipRuleCases.h"

namespace ftpdeploy {

std::vector<SkipRuleCase> skipRuleCases() {
    return {
        {"App_Data", "app_data", true},
        {"data/cache", "Data/Cache", true},
        {"Daten_ä", "daten_ä", true},
        // Beyond ASCII the bytes must agree, as the file systems here compare them.
        {"Ä", "ä", false},
        {"DATEN_Ä", "Daten_ä", false},
        {"Данные", "данные", false},
        {"Daten_ä", "Daten_a", false},
    };
}

}  // namespace ftpdeploy
