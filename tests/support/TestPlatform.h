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
    // How a host in the ANSI code page passes "Müller €" and reads "日本"
    // in a message: the bytes of code page 1252 (Wine's default) and '?'
    // for what it cannot hold on Windows, UTF-8 unchanged elsewhere.
    const char* cAnsiLatin;
    const char* cAnsiCjk;
    // Whether "日本" is a value the ANSI entries can hand out.
    bool bCjkFitsAnsi;
    // The ANSI code page in force and the one the tests expect (0 outside Windows).
    unsigned (*ansiCodePage)();
    unsigned nExpectedAnsiCodePage;
};

const TestPlatform& testPlatform();

}  // namespace rtq::test
