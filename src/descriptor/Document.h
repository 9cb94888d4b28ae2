#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Member.h"

namespace rtq {

// What the XML reader raises when a text is not a well-formed document.
struct XmlError {
    Text Description;
};

// A loaded XML descriptor. Copies share one parsed tree.
class Document {
public:
    // Parses cText (taken over, parsed in place). Throws XmlError.
    static Document parse(Text cText);

    // The top-level element when it bears the name cName, otherwise no value.
    std::optional<Element> member(std::string_view cName) const;

private:
    struct Storage;
    explicit Document(std::shared_ptr<const Storage> oStorage);

    std::shared_ptr<const Storage> _Storage;
};

}  // namespace rtq
