#include "Document.h"

#include <pugixml.hpp>

#include "DescriptorEncoding.h"

namespace rtq {

struct Document::Storage {
    Text Buffer;
    pugi::xml_document Tree;
};

Document::Document(std::shared_ptr<const Storage> oStorage) : _Storage(std::move(oStorage)) {}

Document Document::parse(Text cText) {
    auto oStorage = std::make_shared<Storage>();
    oStorage->Buffer = DescriptorEncoding::toUtf8(std::move(cText));
    // In place: the tree points into the buffer instead of copying it, which
    // keeps a large descriptor at little more than its own size in memory.
    // The buffer is UTF-8 now, whatever the declaration still says.
    pugi::xml_parse_result oResult = oStorage->Tree.load_buffer_inplace(
        oStorage->Buffer.data(), oStorage->Buffer.size(), pugi::parse_default, pugi::encoding_utf8);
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
