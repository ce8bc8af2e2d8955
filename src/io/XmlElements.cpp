#include "io/XmlElements.h"

#include <libxml/tree.h>

namespace qz {

const char* elementName(const xmlNode* node) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->name) return nullptr;
    return reinterpret_cast<const char*>(node->name);
}

bool isElementNamed(const xmlNode* node, std::string_view name) {
    const char* own = elementName(node);
    return own && std::string_view(own) == name;
}

const char* elementText(const xmlNode* node) {
    return node->children ? reinterpret_cast<const char*>(node->children->content) : nullptr;
}

} // namespace qz
