// The Windows-rules argument splitter: no input breaks it, quoting gives any
// text back whole, and a command line gives back its program and arguments.
#include <fuzzer/FuzzedDataProvider.h>

#include "ParameterOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    using rtq::WindowsArguments;
    using rtq::fuzz::expect;
    using rtq::fuzz::shown;

    const std::string cText(reinterpret_cast<const char*>(pData), nSize);

    expect(WindowsArguments::split(WindowsArguments::quote(cText)) == std::vector<std::string>{cText},
           "quote does not come back whole: [" + cText + "] as " + WindowsArguments::quote(cText));

    // Whatever the splitter makes of a text, quoting its pieces again and
    // joining them gives the same pieces.
    const std::vector<std::string> aArguments = WindowsArguments::split(cText);
    std::string cRequoted;
    for (const std::string& cArgument : aArguments) {
        cRequoted += " " + WindowsArguments::quote(cArgument);
    }
    expect(WindowsArguments::split(cRequoted) == aArguments,
           "requoted " + shown(aArguments) + " as " + cRequoted + " splits otherwise");

    // A program path never holds a double quote; any other may have blanks.
    FuzzedDataProvider oData(pData, nSize);
    std::string cProgram = oData.ConsumeRandomLengthString(64);
    std::erase(cProgram, '"');
    const std::string cParameters = oData.ConsumeRemainingBytesAsString();
    std::vector<std::string> aWanted = WindowsArguments::split(cParameters);
    aWanted.insert(aWanted.begin(), cProgram);
    const std::string cLine = WindowsArguments::commandLine(cProgram, cParameters);
    expect(WindowsArguments::splitCommandLine(cLine) == aWanted,
           "command line " + cLine + " does not give " + shown(aWanted));
    return 0;
}
