#include "remote/QuickAck.h"

namespace ftpdeploy {

// Windows has no per-read switch of this kind.
void QuickAck::acknowledgeAtOnce(std::uintptr_t) {}

}  // namespace ftpdeploy
