#include "Cancellation.h"

#include <atomic>
#include <thread>

namespace rtq {

namespace {

std::atomic<std::uint64_t> g_nGeneration{0};

// A slot is in use from its claim to its release; cancelAll marks it busy
// while it reads and uses its values, and a release waits until it is not,
// so a process is never released and a wake-up never closed under it.
struct Slot {
    std::atomic<bool> bUsed{false};
    std::atomic<int> nBusy{0};
    std::atomic<Kernel32::Process> nProcess{Kernel32::NotStarted};
    std::atomic<Handle> hWakeup{NoHandle};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<Kernel32::Process>::is_always_lock_free && std::atomic<Handle>::is_always_lock_free);

// As many tools at once as hosts run deployments in parallel; a tool that
// finds no slot is still ended when its run is next asked.
constexpr int kSlots = 256;
Slot g_aSlots[kSlots];

thread_local Cancellation::Scope* t_pScope = nullptr;

}  // namespace

void Cancellation::cancelAll() noexcept {
    g_nGeneration.fetch_add(1);
    const Kernel32& oKernel32 = kernel32();
    for (Slot& oSlot : g_aSlots) {
        if (!oSlot.bUsed.load()) {
            continue;
        }
        oSlot.nBusy.fetch_add(1);
        const Kernel32::Process nProcess = oSlot.nProcess.load();
        const Handle hWakeup = oSlot.hWakeup.load();
        if (nProcess != Kernel32::NotStarted) {
            oKernel32.EndProcess(nProcess, false);
        }
        if (hWakeup != NoHandle) {
            oKernel32.Wake(hWakeup);
        }
        oSlot.nBusy.fetch_sub(1);
    }
}

Cancellation::Scope::Scope() : _Outer(t_pScope), _Generation(g_nGeneration.load()) {
    if (_Outer) {
        _Generation = _Outer->_Generation;
    }
    t_pScope = this;
}

Cancellation::Scope::~Scope() {
    t_pScope = _Outer;
}

bool Cancellation::cancelled() {
    return t_pScope && t_pScope->_Generation != g_nGeneration.load();
}

Cancellation::Child::Child(Handle hWakeup) : _Slot(-1) {
    for (int i = 0; i < kSlots; ++i) {
        bool bFree = false;
        if (g_aSlots[i].bUsed.compare_exchange_strong(bFree, true)) {
            g_aSlots[i].hWakeup.store(hWakeup);
            _Slot = i;
            return;
        }
    }
}

void Cancellation::Child::started(Kernel32::Process nProcess) {
    if (_Slot >= 0) {
        g_aSlots[_Slot].nProcess.store(nProcess);
    }
}

Cancellation::Child::~Child() {
    if (_Slot < 0) {
        return;
    }
    Slot& oSlot = g_aSlots[_Slot];
    oSlot.nProcess.store(Kernel32::NotStarted);
    oSlot.hWakeup.store(NoHandle);
    // A cancelAll holds it for two system calls at most.
    while (oSlot.nBusy.load() != 0) {
        std::this_thread::yield();
    }
    oSlot.bUsed.store(false);
}

}  // namespace rtq
