#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <pugixml.hpp>

#include "common/AsciiText.h"
#include "common/Text.h"

namespace rtq {

class Member;

// One element of a loaded descriptor. It keeps its document alive, so an
// element handed to an executer stays valid however long the executer lives.
//
// Names are matched without regard to ASCII letter case: the system looks up
// `Name`, `Role` and `Provider` capitalised but passes attribute names such
// as "name" in lower case, and a descriptor's author should not have to know
// which is which. A name of exactly the asked case wins, though: only where
// there is none does the first that differs in case alone count (and child
// elements of the exact name are listed without those of another case).
// Where an element has both an attribute and a child element of the asked
// name, member lookup yields the attribute.
class Element {
public:
    Element(std::shared_ptr<const void> oOwner, pugi::xml_node oNode);

    std::string_view name() const;

    // The attribute of that name, or else the child element(s) of that name:
    // one element, or a list in document order when there are several.
    Member member(std::string_view cName) const;

    // The text of the attribute cName, or no value.
    MaybeText getAttribute(std::string_view cName) const;

    // As the one-argument form. When this element states no such attribute,
    // the attribute is taken from its first child element named cSection
    // (for example <webdeploy path="..."/>), so tool-specific values may be
    // kept in a section of their own.
    MaybeText getAttribute(std::string_view cName, std::string_view cSection) const;

    // As getAttribute (no section when cSection is empty), as the tree's own
    // text, valid as long as the element's document: nullptr when absent.
    const char* findValue(std::string_view cName, std::string_view cSection) const;

    // Whether there is a child element named cName.
    bool hasChild(std::string_view cName) const;

    // The first child element named cName whose attribute cKey holds
    // exactly cValue, or no value.
    std::optional<Element> findChild(std::string_view cName, std::string_view cKey,
                                     std::string_view cValue) const;

    bool operator==(const Element& oOther) const { return _Node == oOther._Node; }

private:
    std::shared_ptr<const void> _Owner;
    pugi::xml_node _Node;
};

// Exact equality of two names apart from ASCII letter case.
inline bool sameName(std::string_view cLeft, std::string_view cRight) {
    return AsciiText::sameIgnoringCase(cLeft, cRight);
}

}  // namespace rtq
