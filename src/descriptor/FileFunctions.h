#pragma once

#include "common/Text.h"

namespace rtq {

// Reads the whole file: its exact bytes, or no value. nError is 0 on
// success, otherwise the error code of the failed operation.
MaybeText READFILE(const Text& cFile, int& nError);

// Writes cText as the whole new content of cFile. nError as for READFILE.
bool WRITEFILE(const Text& cFile, const Text& cText, int& nError);

}  // namespace rtq
