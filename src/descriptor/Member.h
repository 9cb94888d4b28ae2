#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "Element.h"

namespace rtq {

// The result of a member lookup: no value, a text (an attribute), one
// element, or a list of several same-named elements in document order.
class Member {
public:
    Member() = default;
    explicit Member(Text cText) : _Value(std::move(cText)) {}
    explicit Member(Element oElement) : _Value(std::move(oElement)) {}
    explicit Member(std::vector<Element> aElements) : _Value(std::move(aElements)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(_Value); }
    bool isText() const { return std::holds_alternative<Text>(_Value); }
    bool isElement() const { return std::holds_alternative<Element>(_Value); }
    bool isList() const { return std::holds_alternative<std::vector<Element>>(_Value); }

    // The text, when the member is one; no value for an element or a list.
    // A member that is about to go hands its text over instead of a copy.
    MaybeText text() const&;
    MaybeText text() &&;

    // The single element, when the member is one.
    std::optional<Element> element() const;

    // The elements as a list: a single element becomes a list of one.
    // No value when the member is absent or a text. As for text(), a member
    // that is about to go hands its list over.
    std::optional<std::vector<Element>> elements() const&;
    std::optional<std::vector<Element>> elements() &&;

private:
    std::variant<std::monostate, Text, Element, std::vector<Element>> _Value;
};

}  // namespace rtq
