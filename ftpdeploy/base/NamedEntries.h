#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ftpdeploy {

// Values by name for the many entries of a site, kept compact: one vector in
// the order of the names (byte by byte, as std::string compares them), every
// name once in one buffer. Found by binary search; a name after the last is
// appended, one before it inserted. Many names in any order: append() them,
// then settle() once.
template <typename Value>
class NamedEntries {
    struct Slot {
        Value _Value;
        std::uint32_t _At = 0;
        std::uint32_t _Size = 0;
    };

public:
    // What iteration gives: a name and its value, in the order of the names.
    using Item = std::pair<std::string_view, const Value&>;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        Iterator(const NamedEntries* pOwner, std::size_t nAt) : _Owner(pOwner), _At(nAt) {}
        Item operator*() const { return {_Owner->nameAt(_At), _Owner->_Slots[_At]._Value}; }
        Iterator& operator++() {
            ++_At;
            return *this;
        }
        bool operator==(const Iterator& oOther) const { return _At == oOther._At; }
        bool operator!=(const Iterator& oOther) const { return _At != oOther._At; }

    private:
        const NamedEntries* _Owner;
        std::size_t _At;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, _Slots.size()); }
    std::size_t size() const { return _Slots.size(); }
    bool empty() const { return _Slots.empty(); }

    void clear() {
        _Slots.clear();
        _Names.clear();
        _Sorted = true;
    }
    void reserve(std::size_t nEntries, std::size_t nNameBytes) {
        _Slots.reserve(nEntries);
        _Names.reserve(nNameBytes);
    }

    const Value* find(std::string_view cName) const {
        auto oAt = lowerBound(cName);
        return oAt != _Slots.end() && nameOf(*oAt) == cName ? &oAt->_Value : nullptr;
    }
    Value* find(std::string_view cName) {
        return const_cast<Value*>(std::as_const(*this).find(cName));
    }
    // For names looked up in their order: nNext is where the last one was
    // found (0 at first), so that the next name is tried there before it is
    // searched for. Names in any order are found as well.
    const Value* find(std::string_view cName, std::size_t& nNext) const {
        if (nNext < _Slots.size() && nameOf(_Slots[nNext]) == cName) {
            return &_Slots[nNext++]._Value;
        }
        auto oAt = lowerBound(cName);
        nNext = static_cast<std::size_t>(oAt - _Slots.begin());
        if (oAt == _Slots.end() || nameOf(*oAt) != cName) {
            return nullptr;
        }
        ++nNext;
        return &oAt->_Value;
    }

    // The value of cName, made from oValue if the name is new; true if it is.
    std::pair<Value*, bool> put(std::string_view cName, const Value& oValue) {
        if (!_Slots.empty() && nameOf(_Slots.back()) < cName) {
            _Slots.push_back(slot(cName, oValue));
            return {&_Slots.back()._Value, true};
        }
        auto oAt = lowerBound(cName);
        if (oAt != _Slots.end() && nameOf(*oAt) == cName) {
            return {&oAt->_Value, false};
        }
        oAt = _Slots.insert(oAt, slot(cName, oValue));
        return {&oAt->_Value, true};
    }

    // Out of order: nothing may be found until settle().
    void append(std::string_view cName, const Value& oValue) {
        _Sorted = _Sorted && (_Slots.empty() || nameOf(_Slots.back()) < cName);
        _Slots.push_back(slot(cName, oValue));
    }
    // In order again after append(); of a name given twice one value stays,
    // fnSame(kept, later) deciding it, for each later one in the order added.
    template <typename Same>
    void settle(const Same& fnSame) {
        if (!_Sorted) {
            std::stable_sort(_Slots.begin(), _Slots.end(), [this](const Slot& oLeft, const Slot& oRight) {
                return nameOf(oLeft) < nameOf(oRight);
            });
            auto oKept = _Slots.begin();
            for (auto oAt = _Slots.begin(); oAt != _Slots.end(); ++oAt) {
                if (oAt != _Slots.begin() && nameOf(*oAt) == nameOf(*oKept)) {
                    fnSame(oKept->_Value, oAt->_Value);
                } else if (oAt != _Slots.begin() && ++oKept != oAt) {
                    *oKept = std::move(*oAt);
                }
            }
            _Slots.erase(_Slots.empty() ? _Slots.end() : std::next(oKept), _Slots.end());
            _Sorted = true;
        }
        // Read once, kept for the run: no room left over, where that is worth a copy.
        if (_Slots.capacity() - _Slots.size() > _Slots.size() / 8) {
            _Slots.shrink_to_fit();
        }
        if (_Names.capacity() - _Names.size() > _Names.size() / 8) {
            _Names.shrink_to_fit();
        }
    }

    // Its name stays in the buffer until clear().
    bool erase(std::string_view cName) {
        auto oAt = lowerBound(cName);
        if (oAt == _Slots.end() || nameOf(*oAt) != cName) {
            return false;
        }
        _Slots.erase(oAt);
        return true;
    }
    // Every entry for which fnDrop(name, value) is true, in one pass.
    template <typename Drop>
    void eraseIf(const Drop& fnDrop) {
        _Slots.erase(std::remove_if(_Slots.begin(), _Slots.end(),
                                    [&](const Slot& oSlot) { return fnDrop(nameOf(oSlot), oSlot._Value); }),
                     _Slots.end());
    }

    // Each value that may change, with its name.
    template <typename Change>
    void change(const Change& fnChange) {
        for (Slot& oSlot : _Slots) {
            fnChange(nameOf(oSlot), oSlot._Value);
        }
    }

private:
    std::string_view nameOf(const Slot& oSlot) const {
        return std::string_view(_Names).substr(oSlot._At, oSlot._Size);
    }
    std::string_view nameAt(std::size_t nAt) const { return nameOf(_Slots[nAt]); }

    typename std::vector<Slot>::iterator lowerBound(std::string_view cName) {
        return std::lower_bound(_Slots.begin(), _Slots.end(), cName,
                                [this](const Slot& oSlot, std::string_view cKey) { return nameOf(oSlot) < cKey; });
    }
    typename std::vector<Slot>::const_iterator lowerBound(std::string_view cName) const {
        return std::lower_bound(_Slots.begin(), _Slots.end(), cName,
                                [this](const Slot& oSlot, std::string_view cKey) { return nameOf(oSlot) < cKey; });
    }

    Slot slot(std::string_view cName, const Value& oValue) {
        constexpr std::size_t nMost = std::numeric_limits<std::uint32_t>::max();
        if (cName.size() > nMost || _Names.size() > nMost - cName.size()) {
            throw std::length_error("names of one folder or state file over 4 GiB");
        }
        Slot oSlot{oValue, static_cast<std::uint32_t>(_Names.size()), static_cast<std::uint32_t>(cName.size())};
        _Names.append(cName);
        return oSlot;
    }

    std::vector<Slot> _Slots;
    std::string _Names;
    bool _Sorted = true;
};

}  // namespace ftpdeploy
