/*
 * Looks up element names and texts in the node tree, handing back the nodes' own pointers rather
 * than copies.
 */
#include "io/XmlElements.h"

#include "io/XmlNode.h"

namespace qz {

const char* elementName(const XmlNode* node) {
    if (!node || node->kind != XmlNodeKind::Element || !node->name) return nullptr;
    return node->name;
}

bool isElementNamed(const XmlNode* node, std::string_view name) {
    const char* own = elementName(node);
    // A string_view cannot be built from null, so the null test comes first.
    return own && std::string_view(own) == name;
}

// Needs a non-null node, whereas the name functions accept null.
const char* elementText(const XmlNode* node) {
    return node->children ? node->children->content : nullptr;
}

} // namespace qz
