#pragma once

#include <cstdint>

#include "runner/Kernel32.h"

namespace rtq {

// Cancelling the runs in progress, from any thread or (POSIX) from a signal
// handler. A run is a Scope on its thread: cancelAll ends it when it was
// called after the scope began. Its tools are reached through Child slots:
// cancelAll asks each tool to end and wakes its pump.
class Cancellation {
public:
    // Async-signal-safe: atomics, kill(2) and write(2) alone.
    static void cancelAll() noexcept;

    // One run, on the thread that makes it; an inner scope joins the outer.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Scope* _Outer;
        std::uint64_t _Generation;
        friend class Cancellation;
    };

    // Whether the run of this thread has been cancelled; false outside one.
    static bool cancelled();

    // A tool of the run, reachable by cancelAll while the object lives; its
    // process is released (waited for) only after the object has gone.
    class Child {
    public:
        explicit Child(Handle hWakeup);
        ~Child();
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;
        void started(Kernel32::Process nProcess);

    private:
        int _Slot;
    };
};

}  // namespace rtq
