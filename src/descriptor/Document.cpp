#include "Document.h"

#include <pugixml.hpp>

namespace rtq {

struct Document::Storage {
    Text Buffer;
    pugi::xml_document Tree;
};

Document::Document(std::shared_ptr<const Storage> oStorage) : _Storage(std::move(oStorage)) {}

Document Document::parse(Text cText) {
    auto oStorage = std::make_shared<Storage>();
    oStorage->Buffer = std::move(cText);
    // In place: the tree points into the buffer instead of copying it, which
    // keeps a large descriptor at little more than its own size in memory.
    // pugixml detects a byte-order mark and UTF-16/32 on its own.
    pugi::xml_parse_result oResult = oStorage->Tree.load_buffer_inplace(
        oStorage->Buffer.data(), oStorage->Buffer.size(), pugi::parse_default, pugi::encoding_auto);
    if (!oResult) {
        throw XmlError{Text(oResult.description()) + " at offset " + std::to_string(oResult.offset)};
    }
    if (!oStorage->Tree.document_element()) {
        throw XmlError{"No document element found"};
    }
    return Document(std::move(oStorage));
}

std::optional<Element> Document::member(std::string_view cName) const {
    pugi::xml_node oRoot = _Storage->Tree.document_element();
    if (!oRoot || !sameName(oRoot.name(), cName)) {
        return std::nullopt;
    }
    return Element(_Storage, oRoot);
}

}  // namespace rtq
