#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "rtq/deployment_provider.h"

namespace rtq {

// The library's public functions by name, made known while it is loaded.
class NameTable {
public:
    static NameTable& instance();

    // cName must be a text that lives as long as the library.
    void add(const char* cName, rtq_function pFunction);
    void withdrawAll();
    rtq_function find(std::string_view cName) const;
    // The name at nIndex in the order added, or nullptr past the last.
    const char* nameAt(std::size_t nIndex) const;

private:
    struct Entry {
        const char* cName;
        rtq_function pFunction;
    };
    mutable std::mutex _Lock;
    std::vector<Entry> _Entries;
};

}  // namespace rtq
