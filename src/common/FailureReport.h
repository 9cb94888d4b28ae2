#pragma once

#include <string_view>

#include "Text.h"

namespace rtq {

// Why the last deployment on this thread failed: one line for the host,
// apart from the printer. The first failing step gives the reason; a
// reason noted while a platform is under way is put after its Name.
// Reasons never hold a value of a host entry (user, password, ...).
class FailureReport {
public:
    // A run begins: no reason yet.
    static void clear();
    // Keeps cReason unless a reason is kept already.
    static void note(std::string_view cReason);
    // The reason kept, or nullptr.
    static const char* text();

    // The platform under way for the lifetime of the object.
    class Platform {
    public:
        explicit Platform(const MaybeText& cName);
        ~Platform();
        Platform(const Platform&) = delete;
        Platform& operator=(const Platform&) = delete;

    private:
        const MaybeText* _Previous;
    };
};

}  // namespace rtq
