/*
 * Builds class objects on demand and keeps them in one map, reached by both lookups under the same
 * recursive lock.
 */
#include "ClassRegistry.h"

namespace rtq {

std::recursive_mutex& ClassRegistry::lock() {
    static std::recursive_mutex oLock;
    return oLock;
}

std::map<std::string, std::unique_ptr<ClassObject>, std::less<>>& ClassRegistry::classes() {
    static std::map<std::string, std::unique_ptr<ClassObject>, std::less<>> aClasses;
    return aClasses;
}

const ClassObject& ClassRegistry::obtain(std::string_view cName, const Builder& oBuild,
                                         const Initialiser& oInit) {
    std::lock_guard<std::recursive_mutex> oGuard(lock());
    auto& aClasses = classes();
    if (auto it = aClasses.find(cName); it != aClasses.end()) {
        return *it->second;
    }
    // The builder runs before the insertion, so nothing is registered if it throws; classes it
    // obtains meanwhile are added first.
    auto [it, bInserted] = aClasses.emplace(std::string(cName), oBuild());
    (void)bInserted;
    // Runs after registration, so an initialiser that asks for its own class finds it instead of
    // building it again.
    if (oInit) {
        oInit();
    }
    return *it->second;
}

const ClassObject* ClassRegistry::find(std::string_view cName) {
    std::lock_guard<std::recursive_mutex> oGuard(lock());
    auto& aClasses = classes();
    auto it = aClasses.find(cName);
    return it == aClasses.end() ? nullptr : it->second.get();
}

}  // namespace rtq
