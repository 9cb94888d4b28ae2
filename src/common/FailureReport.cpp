#include "FailureReport.h"

namespace rtq {

namespace {

thread_local MaybeText t_cReason;
thread_local const MaybeText* t_pPlatform = nullptr;

}  // namespace

void FailureReport::clear() {
    t_cReason.reset();
}

void FailureReport::note(std::string_view cReason) {
    if (t_cReason) {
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
    t_cReason = std::move(cLine);
}

const char* FailureReport::text() {
    return t_cReason ? t_cReason->c_str() : nullptr;
}

FailureReport::Platform::Platform(const MaybeText& cName) : _Previous(t_pPlatform) {
    t_pPlatform = &cName;
}

FailureReport::Platform::~Platform() {
    t_pPlatform = _Previous;
}

}  // namespace rtq
