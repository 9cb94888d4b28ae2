#include "Element.h"

#include "Member.h"

namespace rtq {

namespace {

pugi::xml_attribute findAttribute(pugi::xml_node oNode, std::string_view cName) {
    for (pugi::xml_attribute oAttribute : oNode.attributes()) {
        if (sameName(oAttribute.name(), cName)) {
            return oAttribute;
        }
    }
    return {};
}

}  // namespace

Element::Element(std::shared_ptr<const void> oOwner, pugi::xml_node oNode)
    : _Owner(std::move(oOwner)), _Node(oNode) {}

std::string_view Element::name() const {
    return _Node.name();
}

Member Element::member(std::string_view cName) const {
    if (pugi::xml_attribute oAttribute = findAttribute(_Node, cName)) {
        return Member(Text(oAttribute.value()));
    }
    std::vector<Element> aChildren;
    for (pugi::xml_node oChild : _Node.children()) {
        if (oChild.type() == pugi::node_element && sameName(oChild.name(), cName)) {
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
        if (oChild.type() == pugi::node_element && sameName(oChild.name(), cName)) {
            return true;
        }
    }
    return false;
}

std::optional<Element> Element::findChild(std::string_view cName, std::string_view cKey,
                                          std::string_view cValue) const {
    for (pugi::xml_node oChild : _Node.children()) {
        if (oChild.type() == pugi::node_element && sameName(oChild.name(), cName)) {
            pugi::xml_attribute oAttribute = findAttribute(oChild, cKey);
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
    if (MaybeText cValue = getAttribute(cName)) {
        return cValue;
    }
    for (pugi::xml_node oChild : _Node.children()) {
        if (oChild.type() == pugi::node_element && sameName(oChild.name(), cSection)) {
            return Element(_Owner, oChild).getAttribute(cName);
        }
    }
    return std::nullopt;
}

}  // namespace rtq
