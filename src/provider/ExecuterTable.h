#pragma once

#include <span>
#include <string_view>

#include "common/BindingTable.h"
#include "descriptor/ExecuterClass.h"

namespace rtq {

// Which executer class publishes a platform entry, by its Provider value.
struct ExecuterChoice {
    // Matched without regard to ASCII letter case.
    std::string_view cProvider;
    const ExecuterClass& (*pClass)();
};

struct ExecuterTable {
    std::span<const ExecuterChoice> aChoices;
    // For an entry without Provider or with a value not in the table.
    const ExecuterClass& (*pDefault)();
};

// The table the library is put together with (src/library).
const ExecuterTable& assembledExecuterTable();

// The table in use: the assembled one, unless a test has installed its own.
inline const ExecuterTable& executerTable() {
    return BindingTable<ExecuterTable>::current(assembledExecuterTable());
}

// Installs a table for the lifetime of the object (tests only).
using ScopedExecuterTable = BindingTable<ExecuterTable>::Scoped;

}  // namespace rtq
