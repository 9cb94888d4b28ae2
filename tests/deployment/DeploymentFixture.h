#pragma once

// The setting of whole deployments: a project folder, the stand-in tool
// under the names the executers start, rtq-deploy and its library beside
// it, and the library loaded in this process as a host loads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HostPlatform.h"
#include "StandInLog.h"
#include "descriptor/FileApi.h"
#include "rtq/deployment_provider.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"

namespace rtq::test {

class Deployment : public ::testing::Test {
protected:
    Deployment() {
        // The stand-in, under the names the executers start.
        const std::filesystem::path oStandIn(RTQ_STANDIN_TOOL);
        const std::string cExtension = oStandIn.extension().string();
        _Bin = _Folder.folder("bin");
        for (const char* cTool : {"ftpdeploy", "msdeploy"}) {
            std::filesystem::copy_file(oStandIn, std::filesystem::path(_Bin) / (cTool + cExtension));
        }
        // rtq-deploy and its library beside the stand-ins, since Windows
        // finds a program in the starting program's folder before PATH.
        for (const char* cFile : {RTQ_DEPLOY_PROGRAM, RTQ_LIBRARY_FILE}) {
            std::filesystem::copy_file(cFile, std::filesystem::path(_Bin) / std::filesystem::path(cFile).filename());
        }
        _RtqDeploy = (std::filesystem::path(_Bin) / std::filesystem::path(RTQ_DEPLOY_PROGRAM).filename()).string();
        _Log = _Folder.file("standin.log");
        _Base = _Folder.folder("project") + std::string(1, platformFileApi().cSeparator);
        const char* cPath = std::getenv("PATH");
        _Path = _Bin + test::testPlatform().cPathListSeparator + (cPath ? cPath : "");
    }

    void write(const std::string& cName, const std::string& cText) const {
        std::filesystem::path oFile = std::filesystem::path(_Base) / cName;
        std::ofstream(oFile, std::ios::binary) << cText;
    }

    std::string sourcePath(const std::string& cName, const std::string& cDeployment = "default") const {
        const char c = platformFileApi().cSeparator;
        return _Base + ".deploy" + c + cDeployment + c + cName;
    }

    std::string loadLine(const std::string& cName) const { return "Load platform file " + _Base + cName + "\r\n"; }

    ProgramRun rtqDeploy(std::vector<std::string> aEnvironment, const std::string& cDeployment = "") {
        aEnvironment.push_back("PATH=" + _Path);
        aEnvironment.push_back("RTQ_STANDIN_LOG=" + _Log);
        std::vector<std::string> aArguments = {_Base, "Shop.Project"};
        if (!cDeployment.empty()) {
            aArguments.push_back(cDeployment);
        }
        return ProgramRun::of(_RtqDeploy, aArguments, aEnvironment);
    }

    std::vector<StandInStart> starts() const { return test::readStandInLog(_Log); }

    // The library as a host loads it, in this process.
    static const rtq_deploy_provider& library() {
        static const rtq_deploy_provider* pProvider = [] {
            std::string cError;
            void* pLibrary = hostPlatform().loadLibrary(RTQ_LIBRARY_FILE, cError);
            void* pEntry = pLibrary ? hostPlatform().findFunction(pLibrary, "DEPLOYPROVIDER") : nullptr;
            rtq_DEPLOYPROVIDER_function pFunction = nullptr;
            std::memcpy(&pFunction, &pEntry, sizeof(pFunction));
            return pFunction ? pFunction() : nullptr;
        }();
        if (!pProvider) {
            throw std::runtime_error("the library does not load");
        }
        return *pProvider;
    }

    // What a run through the C interface printed and reported.
    struct LibraryRun {
        bool bDone = false;
        std::string cOutput;
        std::optional<std::string> cReport;
    };

    static void RTQ_CALL collect(void* pContext, const char* cText, size_t nLength) {
        static_cast<std::string*>(pContext)->append(cText, nLength);
    }

    // The deployment of rtqDeploy, through the library in this process.
    LibraryRun runThroughLibrary(const std::vector<std::string>& aEnvironment = {}) {
        const char* cPath = std::getenv("PATH");
        const std::string cEarlierPath = cPath ? cPath : "";
        std::vector<std::string> aNames = {"RTQ_STANDIN_LOG"};
        ProgramRun::setVariable("PATH", _Path);
        ProgramRun::setVariable("RTQ_STANDIN_LOG", _Log);
        for (const std::string& cEntry : aEnvironment) {
            const std::size_t nEquals = cEntry.find('=');
            aNames.push_back(cEntry.substr(0, nEquals));
            ProgramRun::setVariable(aNames.back(), cEntry.substr(nEquals + 1));
        }
        LibraryRun oRun;
        rtq_printer oPrinter{&oRun.cOutput, collect};
        oRun.bDone = library().run(_Base.c_str(), "Shop.Project", nullptr, &oPrinter) != 0;
        if (const char* cReport = library().lastFailure()) {
            oRun.cReport = cReport;
        }
        ProgramRun::setVariable("PATH", cEarlierPath);
        for (const std::string& cName : aNames) {
            ProgramRun::setVariable(cName, "");
        }
        return oRun;
    }

    // Both ways, the same failure: the printer's texts unchanged, the reason
    // on rtq-deploy's closing line and from lastFailure, and no value of the
    // host entry in it.
    void expectFailure(const std::string& cOutput, const std::string& cReason,
                       const std::vector<std::string>& aEnvironment = {}) {
        ProgramRun oRun = rtqDeploy(aEnvironment);
        EXPECT_EQ(oRun.nExitCode, 1);
        EXPECT_EQ(oRun.cOutput, cOutput);
        EXPECT_EQ(oRun.cError, "rtq-deploy: deployment failed: " + cReason + "\n");
        LibraryRun oLibraryRun = runThroughLibrary(aEnvironment);
        EXPECT_FALSE(oLibraryRun.bDone);
        EXPECT_EQ(oLibraryRun.cOutput, cOutput);
        EXPECT_EQ(oLibraryRun.cReport, cReason);
        for (const char* cHostValue : {"hunter2", "deployer", "ftp01"}) {
            EXPECT_EQ(oRun.cError.find(cHostValue), std::string::npos) << cHostValue;
        }
    }

    test::TempFolder _Folder;
    std::string _Bin;
    std::string _RtqDeploy;
    std::string _Log;
    std::string _Base;
    std::string _Path;
};

inline const char* const kFtpPlatform =
    "<Platform><Host Role='web' name='ftp01:2121' user='deployer' password='hunter2 secret'/></Platform>";

// Two FTP platforms, one and two, for runs that are cancelled.
class TwoPlatformDeployment : public Deployment {
protected:
    TwoPlatformDeployment() {
        write("shop.deploy", "<Deploy><Platform Name='one' Role='web' Provider='ftpdeploy'/>"
                             "<Platform Name='two' Role='web' Provider='ftpdeploy'/></Deploy>");
        write("one", kFtpPlatform);
        write("two", kFtpPlatform);
    }

    // Bounded: the process id of the first tool once it has started, 0 if
    // none starts within 20 s.
    long waitForToolStart() const {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < tEnd) {
            std::vector<StandInStart> aStarts = starts();
            if (!aStarts.empty() && aStarts[0].nProcessId > 0) {
                return aStarts[0].nProcessId;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    // A tool that writes cOutput and then waits for a file never made:
    // 20 s, then "timeout", unless it is ended first.
    std::vector<std::string> waitingTool(const std::string& cOutput) const {
        return {"RTQ_STANDIN_OUTPUT=" + cOutput, "RTQ_STANDIN_WAIT=" + _Folder.file("never"),
                "RTQ_STANDIN_AFTER=late"};
    }
};

}  // namespace rtq::test
