// Both parameter-string builders with arbitrary values: every set of values
// is either refused with the right message or splits back, by the Windows
// rules, into exactly those values.
#include <fuzzer/FuzzedDataProvider.h>

#include "ParameterOracle.h"

namespace {

using namespace rtq;

MaybeText value(FuzzedDataProvider& oData) {
    // Mostly present: a missing value ends the check early.
    if (oData.ConsumeIntegralInRange<int>(0, 15) == 0) {
        return std::nullopt;
    }
    return oData.ConsumeRandomLengthString(64);
}

template <typename Probe>
void setValues(Probe& oExecuter, FuzzedDataProvider& oData) {
    for (MaybeText Probe::*pMember : {&Probe::_Path, &Probe::_Skip, &Probe::_SiteName, &Probe::_HostName,
                                      &Probe::_Port, &Probe::_User, &Probe::_Password, &Probe::_SecureConnect}) {
        oExecuter.*pMember = value(oData);
    }
}

const Document& emptyPlatformFile() {
    static const Document oDocument = Document::parse("<Platform/>");
    return oDocument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider oData(pData, nSize);
    const bool bWebDeploy = oData.ConsumeBool();
    const std::string cSource = oData.ConsumeRandomLengthString(64);
    test::RecordingPrinter oPrinter;
    if (bWebDeploy) {
        fuzz::MSProbe oExecuter(cSource, std::nullopt, emptyPlatformFile(), oPrinter);
        setValues(oExecuter, oData);
        fuzz::checkExecuter(oExecuter, oPrinter, fuzz::msVerdict, fuzz::msArguments);
    } else {
        fuzz::FtpProbe oExecuter(cSource, std::nullopt, emptyPlatformFile(), oPrinter);
        setValues(oExecuter, oData);
        fuzz::checkExecuter(oExecuter, oPrinter, fuzz::ftpVerdict, fuzz::ftpArguments);
    }
    return 0;
}
