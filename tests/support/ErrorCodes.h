#pragma once

namespace rtq::test {

// The operating system's codes for the failures the tests provoke.
struct ErrorCodes {
    int nMissingFile;       // opening a file that does not exist
    int nMissingFolder;     // a path through a folder that does not exist
    int nFolderAsFile;      // reading or creating a folder as if it were a file
};

const ErrorCodes& errorCodes();

}  // namespace rtq::test
