#pragma once

namespace rtq::test {

// What the tests need to know of the platform they run on.
struct TestPlatform {
    // The operating system's codes for the failures the tests provoke.
    int nMissingFile;    // opening a file that does not exist
    int nMissingFolder;  // a path through a folder that does not exist
    int nFolderAsFile;   // reading or creating a folder as if it were a file
    // The separator between the folders of PATH.
    char cPathListSeparator;
    // The failure report's reason when the registry does not reveal Web
    // Deploy (its key is missing).
    const char* cWebDeployAbsent;
};

const TestPlatform& testPlatform();

}  // namespace rtq::test
