#pragma once

namespace rtq {

// A platform binding table (a struct of function pointers) and the slot
// through which a test may put a table of its own in the platform's place.
template <typename Table>
class BindingTable {
public:
    // The installed table, or else the platform's.
    static const Table& current(const Table& oPlatform) {
        return s_pInstalled ? *s_pInstalled : oPlatform;
    }

    // Installs a table for the lifetime of the object (tests only).
    class Scoped {
    public:
        explicit Scoped(const Table& oTable) : _Previous(s_pInstalled) { s_pInstalled = &oTable; }
        ~Scoped() { s_pInstalled = _Previous; }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        const Table* _Previous;
    };

private:
    static inline const Table* s_pInstalled = nullptr;
};

}  // namespace rtq
