// A stand-in for msdeploy.exe and ftpdeploy: records how it was started and
// behaves as the test asks through its environment.
//   RTQ_STANDIN_LOG     file to which each start is appended (see StandInLog)
//   RTQ_STANDIN_OUTPUT  text written to standard output
//   RTQ_STANDIN_ERROR   text written to standard error
//   RTQ_STANDIN_WAIT    a file to wait for (up to 20 s) after the output;
//                       "timeout" is written when it does not appear
//   RTQ_STANDIN_AFTER   text written to standard output after the wait
//   RTQ_STANDIN_EXIT    exit status (default 0)
//   RTQ_STANDIN_IGNORE_TERM  "1": SIGTERM is ignored
//   RTQ_STANDIN_INPUT   "1": before the output, waits up to 10 s for the end
//                       of standard input and writes "input ended" or
//                       "input open"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "StandInTool.h"

namespace {

std::string variable(const char* cName) {
    const char* cValue = std::getenv(cName);
    return cValue ? cValue : "";
}

void appendRecord(std::string& cLog, const char* cKind, const std::string& cText) {
    cLog += cKind;
    cLog += ' ';
    cLog += std::to_string(cText.size());
    cLog += '\n';
    cLog += cText;
    cLog += '\n';
}

}  // namespace

int main(int argc, char** argv) {
    rawStandardStreams();
    std::string cRecord = "start\n";
    appendRecord(cRecord, "tool", std::filesystem::path(argv[0]).filename().string());
    for (const std::string& cArgument : toolArguments(argc, argv)) {
        appendRecord(cRecord, "arg", cArgument);
    }
    if (std::optional<std::string> cRaw = rawCommandLine()) {
        appendRecord(cRecord, "raw", *cRaw);
    }
    appendRecord(cRecord, "pid", std::to_string(processId()));
    if (variable("RTQ_STANDIN_IGNORE_TERM") == "1") {
        ignoreTermination();
    }
    if (std::string cLog = variable("RTQ_STANDIN_LOG"); !cLog.empty()) {
        if (std::FILE* pLog = std::fopen(cLog.c_str(), "ab")) {
            std::fwrite(cRecord.data(), 1, cRecord.size(), pLog);
            std::fclose(pLog);
        }
    }
    if (variable("RTQ_STANDIN_INPUT") == "1") {
        std::fputs(inputEndsWithin(10) ? "input ended" : "input open", stdout);
    }
    const std::string cOutput = variable("RTQ_STANDIN_OUTPUT");
    std::fwrite(cOutput.data(), 1, cOutput.size(), stdout);
    std::fflush(stdout);
    const std::string cError = variable("RTQ_STANDIN_ERROR");
    std::fwrite(cError.data(), 1, cError.size(), stderr);
    std::fflush(stderr);
    if (std::string cWait = variable("RTQ_STANDIN_WAIT"); !cWait.empty()) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(cWait)) {
            if (std::chrono::steady_clock::now() > tEnd) {
                std::fputs("timeout", stdout);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string cAfter = variable("RTQ_STANDIN_AFTER");
        std::fwrite(cAfter.data(), 1, cAfter.size(), stdout);
        std::fflush(stdout);
    }
    return std::atoi(variable("RTQ_STANDIN_EXIT").c_str());
}
