/*
 * Makes the folder with mkdtemp, which writes the final name into the by-value copy.
 */
#include <stdlib.h>

#include <stdexcept>

#include "TempFolder.h"

namespace rtq::test {

std::filesystem::path TempFolder::makeFolder(std::string cTemplate) {
    if (!::mkdtemp(cTemplate.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return cTemplate;
}

}  // namespace rtq::test
