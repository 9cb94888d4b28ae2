/*
 * Takes the content of a lookup result out of its variant, by copy or by move; when another kind
 * is held, std::get_if gives null and the caller gets no value instead of an exception.
 */
#include "Member.h"

#include <utility>

namespace rtq {

MaybeText Member::text() const& {
    if (const Text* pText = std::get_if<Text>(&_Value)) {
        return *pText;
    }
    return std::nullopt;
}

MaybeText Member::text() && {
    // The variant keeps its moved-from Text, so isText() still holds afterwards although the
    // content is gone.
    if (Text* pText = std::get_if<Text>(&_Value)) {
        return std::move(*pText);
    }
    return std::nullopt;
}

std::optional<Element> Member::element() const {
    if (const Element* pElement = std::get_if<Element>(&_Value)) {
        return *pElement;
    }
    return std::nullopt;
}

std::optional<std::vector<Element>> Member::elements() const& {
    if (const Element* pElement = std::get_if<Element>(&_Value)) {
        return std::vector<Element>{*pElement};
    }
    if (const auto* pList = std::get_if<std::vector<Element>>(&_Value)) {
        return *pList;
    }
    return std::nullopt;
}

std::optional<std::vector<Element>> Member::elements() && {
    if (auto* pList = std::get_if<std::vector<Element>>(&_Value)) {
        return std::move(*pList);
    }
    // Reached for every kind but a list: the const& overload wraps a single element and gives no
    // value for the rest.
    return std::as_const(*this).elements();
}

}  // namespace rtq
