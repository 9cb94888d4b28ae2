#include <windows.h>

#include <stdexcept>

#include "TempFolder.h"

namespace rtq::test {

std::filesystem::path TempFolder::makeFolder(std::string cTemplate) {
    // Replace the X's with the process id and a counter until a new folder is made.
    static unsigned s_nCounter = 0;
    const std::string cStem = cTemplate.substr(0, cTemplate.size() - 6);
    for (int nTry = 0; nTry < 1000; ++nTry) {
        std::string cCandidate = cStem + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(s_nCounter++);
        if (::CreateDirectoryA(cCandidate.c_str(), nullptr)) {
            return cCandidate;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace rtq::test
