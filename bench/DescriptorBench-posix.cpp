// Descriptor loading with host selection against a bare pugixml parse.
//   bench_descriptor provider FILE ROLE   loadFile, then the host for ROLE
//   bench_descriptor pugixml FILE         pugixml's load_file
//   bench_descriptor pugixml-inplace FILE pugixml on bytes already in memory
// Prints the seconds taken, the seconds of the host selection alone, the peak
// growth of the resident memory over the work, and the peak resident memory
// of the process, in bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <pugixml.hpp>

#include "executers/ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"
#include "provider/DeployProvider.h"

namespace {

// A line of /proc/self/status, in bytes.
long long statusBytes(const char* cField) {
    std::ifstream oStatus("/proc/self/status");
    std::string cLine;
    const std::size_t nField = std::strlen(cField);
    while (std::getline(oStatus, cLine)) {
        if (cLine.compare(0, nField, cField) == 0 && cLine.size() > nField && cLine[nField] == ':') {
            return std::atoll(cLine.c_str() + nField + 1) * 1024;
        }
    }
    return -1;
}

class ProviderProbe : public rtq::DeployProvider {
public:
    using DeployProvider::loadFile;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_descriptor provider FILE ROLE | pugixml FILE | pugixml-inplace FILE\n", stderr);
        return 2;
    }
    const std::string cMode = argv[1];
    const std::string cFile = argv[2];
    std::string cBytes;
    const std::optional<rtq::Element> oEntry = rtq::test::platformEntry(
        "<Deploy><Platform Name='big.platform' Role='" + std::string(argc > 3 ? argv[3] : "") +
        "' Provider='ftpdeploy'/></Deploy>");
    if (cMode == "pugixml-inplace") {
        std::ifstream oIn(cFile, std::ios::binary);
        cBytes.assign(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
    }
    const long long nBefore = statusBytes("VmRSS");
    const auto tStart = std::chrono::steady_clock::now();
    auto tLoaded = tStart;
    std::string cFound;
    if (cMode == "provider" && argc == 4) {
        rtq::test::RecordingPrinter oPrinter;
        std::optional<rtq::Document> oDocument = ProviderProbe::loadFile(cFile, oPrinter);
        if (!oDocument) {
            std::fprintf(stderr, "bench_descriptor: %s\n", oPrinter.all().c_str());
            return 1;
        }
        tLoaded = std::chrono::steady_clock::now();
        rtq::test::ExecuterProbe<rtq::FtpDeployExecuter> oExecuter("/src", oEntry, *oDocument, oPrinter);
        if (!oExecuter.initMembersForParameter()) {
            std::fprintf(stderr, "bench_descriptor: %s\n", oPrinter.all().c_str());
            return 1;
        }
        cFound = oExecuter._HostName.value_or("");
    } else if (cMode == "pugixml" || cMode == "pugixml-inplace") {
        pugi::xml_document oDocument;
        const pugi::xml_parse_result oResult =
            cMode == "pugixml" ? oDocument.load_file(cFile.c_str())
                               : oDocument.load_buffer_inplace(cBytes.data(), cBytes.size());
        if (!oResult) {
            std::fprintf(stderr, "bench_descriptor: %s\n", oResult.description());
            return 1;
        }
        cFound = oDocument.document_element().last_child().attribute("name").value();
    } else {
        std::fprintf(stderr, "bench_descriptor: unknown mode %s\n", cMode.c_str());
        return 2;
    }
    const auto tEnd = std::chrono::steady_clock::now();
    const std::chrono::duration<double> tTaken = tEnd - tStart;
    const std::chrono::duration<double> tSelection = tLoaded == tStart ? tEnd - tEnd : tEnd - tLoaded;
    const long long nPeak = statusBytes("VmHWM");
    std::printf("%.6f %.6f %lld %lld %s\n", tTaken.count(), tSelection.count(), nPeak - nBefore, nPeak,
                cFound.c_str());
    return 0;
}
