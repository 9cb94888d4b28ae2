/*
 * Looks up attributes and child elements in the parsed tree by name. findAttribute and the pair
 * hasExactChild and childMatches carry the letter-case rule, and the lookups are built on them. An
 * Element is just a node handle plus a share in the document's owner, so each child handed out
 * takes a copy of _Owner and keeps the tree alive. Text and Member results copy attribute values;
 * findValue alone returns a pointer into the tree.
 */
#include "Element.h"

#include "Member.h"

namespace rtq {

namespace {

// An exact-case match wins; only without one does the first name that
// differs in letter case alone count.
pugi::xml_attribute findAttribute(pugi::xml_node oNode, std::string_view cName) {
    // Remembers the first match by folded case while the search goes on for an exact one: asked
    // for "name", an element with Name="a" name="b" yields "b".
    pugi::xml_attribute oFolded;
    for (pugi::xml_attribute oAttribute : oNode.attributes()) {
        if (cName == oAttribute.name()) {
            return oAttribute;
        }
        if (!oFolded && sameName(oAttribute.name(), cName)) {
            oFolded = oAttribute;
        }
    }
    return oFolded;
}

bool isElement(pugi::xml_node oChild) {
    return oChild.type() == pugi::node_element;
}

// The same rule for child elements: those of exactly the name when there
// is one, else those whose name differs in letter case alone.
bool hasExactChild(pugi::xml_node oNode, std::string_view cName) {
    for (pugi::xml_node oChild : oNode.children()) {
        if (isElement(oChild) && cName == oChild.name()) {
            return true;
        }
    }
    return false;
}

bool childMatches(pugi::xml_node oChild, std::string_view cName, bool bExact) {
    return isElement(oChild) && (bExact ? cName == oChild.name() : sameName(oChild.name(), cName));
}

}  // namespace

Element::Element(std::shared_ptr<const void> oOwner, pugi::xml_node oNode)
    : _Owner(std::move(oOwner)), _Node(oNode) {}

std::string_view Element::name() const {
    return _Node.name();
}

Member Element::member(std::string_view cName) const {
    // Tests whether the attribute exists, not its text, so an empty attribute still hides child
    // elements of that name.
    if (pugi::xml_attribute oAttribute = findAttribute(_Node, cName)) {
        return Member(Text(oAttribute.value()));
    }
    std::vector<Element> aChildren;
    // Decided once over all children before collecting, since a later exact match must rule out an
    // earlier one in another case.
    const bool bExact = hasExactChild(_Node, cName);
    for (pugi::xml_node oChild : _Node.children()) {
        if (childMatches(oChild, cName, bExact)) {
            aChildren.emplace_back(_Owner, oChild);
        }
    }
    if (aChildren.empty()) {
        return Member();
    }
    if (aChildren.size() == 1) {
        return Member(std::move(aChildren.front()));
    }
    return Member(std::move(aChildren));
}

bool Element::hasChild(std::string_view cName) const {
    for (pugi::xml_node oChild : _Node.children()) {
        // Folded comparison is enough here: an exact match passes it too, and only existence is
        // asked.
        if (childMatches(oChild, cName, false)) {
            return true;
        }
    }
    return false;
}

std::optional<Element> Element::findChild(std::string_view cName, std::string_view cKey,
                                          std::string_view cValue) const {
    const bool bExact = hasExactChild(_Node, cName);
    for (pugi::xml_node oChild : _Node.children()) {
        if (childMatches(oChild, cName, bExact)) {
            pugi::xml_attribute oAttribute = findAttribute(oChild, cKey);
            // The key follows the letter-case rule, but the value must match byte for byte.
            // Children without the attribute are passed over.
            if (oAttribute && cValue == oAttribute.value()) {
                return Element(_Owner, oChild);
            }
        }
    }
    return std::nullopt;
}

MaybeText Element::getAttribute(std::string_view cName) const {
    if (pugi::xml_attribute oAttribute = findAttribute(_Node, cName)) {
        return Text(oAttribute.value());
    }
    return std::nullopt;
}

MaybeText Element::getAttribute(std::string_view cName, std::string_view cSection) const {
    if (const char* cValue = findValue(cName, cSection)) {
        return Text(cValue);
    }
    return std::nullopt;
}

const char* Element::findValue(std::string_view cName, std::string_view cSection) const {
    if (pugi::xml_attribute oAttribute = findAttribute(_Node, cName)) {
        return oAttribute.value();
    }
    if (cSection.empty()) {
        return nullptr;
    }
    const bool bExact = hasExactChild(_Node, cSection);
    for (pugi::xml_node oChild : _Node.children()) {
        if (childMatches(oChild, cSection, bExact)) {
            pugi::xml_attribute oAttribute = findAttribute(oChild, cName);
            // Only the first matching section is asked. When it lacks the attribute the answer is
            // nullptr, even if a later section of the same name has it.
            return oAttribute ? oAttribute.value() : nullptr;
        }
    }
    return nullptr;
}

}  // namespace rtq
