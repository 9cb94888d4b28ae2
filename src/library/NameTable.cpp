/*
 * Keeps pairs of name and function in the order added, behind one mutex. The search is linear and
 * case-sensitive, and the first of two equal names wins. Entries hold the caller's name pointer,
 * not a copy.
 */
#include "NameTable.h"

namespace rtq {

NameTable& NameTable::instance() {
    static NameTable oTable;
    return oTable;
}

void NameTable::add(const char* cName, rtq_function pFunction) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Entries.push_back(Entry{cName, pFunction});
}

void NameTable::withdrawAll() {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Entries.clear();
}

rtq_function NameTable::find(std::string_view cName) const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    for (const Entry& oEntry : _Entries) {
        if (oEntry.cName == cName) {
            return oEntry.pFunction;
        }
    }
    return nullptr;
}

const char* NameTable::nameAt(std::size_t nIndex) const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return nIndex < _Entries.size() ? _Entries[nIndex].cName : nullptr;
}

}  // namespace rtq
