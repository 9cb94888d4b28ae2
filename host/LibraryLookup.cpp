/*
 * Chooses between a given file, one beside the program and the loader's name.
 */
#include "LibraryLookup.h"

#include <filesystem>
#include <system_error>

std::string libraryToLoad(const std::optional<std::string>& cGiven, const HostPlatform& oPlatform) {
    if (cGiven) {
        return *cGiven;
    }
    const std::string cBeside = oPlatform.programFolder() + oPlatform.cLibraryName;
    const char* cLoaderName = loaderLibraryName();
    std::error_code oError;
    // With the error code, a failed look counts as absent instead of throwing.
    if (!cLoaderName || std::filesystem::exists(cBeside, oError)) {
        return cBeside;
    }
    return cLoaderName;
}
