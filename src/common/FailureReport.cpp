#include "FailureReport.h"

#include <algorithm>
#include <cstring>

namespace rtq {

namespace {

// Plain storage: a thread-local object with a destructor hangs the end of
// a thread in a MinGW DLL under Wine. A longer reason is cut.
constexpr std::size_t kLongest = 4095;
thread_local char t_aReason[kLongest + 1];
thread_local bool t_bKept = false;
thread_local const MaybeText* t_pPlatform = nullptr;

}  // namespace

void FailureReport::clear() {
    t_bKept = false;
}

void FailureReport::note(std::string_view cReason) {
    if (t_bKept) {
        return;
    }
    Text cLine;
    if (t_pPlatform && *t_pPlatform) {
        cLine = **t_pPlatform + ": ";
    }
    cLine += cReason;
    // One line: a line end that a message or a system text carries goes.
    while (!cLine.empty() && (cLine.back() == '\r' || cLine.back() == '\n')) {
        cLine.pop_back();
    }
    for (char& c : cLine) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    const std::size_t nLength = std::min(cLine.size(), kLongest);
    std::memcpy(t_aReason, cLine.data(), nLength);
    t_aReason[nLength] = '\0';
    t_bKept = true;
}

const char* FailureReport::text() {
    return t_bKept ? t_aReason : nullptr;
}

FailureReport::Platform::Platform(const MaybeText& cName) : _Previous(t_pPlatform) {
    t_pPlatform = &cName;
}

FailureReport::Platform::~Platform() {
    t_pPlatform = _Previous;
}

}  // namespace rtq
