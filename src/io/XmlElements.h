#pragma once

#include <string_view>

namespace qz {

struct XmlNode;

// What the XML encoding reads of a node of the document: element names and element texts.
// Attributes are never read.

// The name of an element node; null for text, comments and every other kind of node.
const char* elementName(const XmlNode* node);

bool isElementNamed(const XmlNode* node, std::string_view name);

// The text of an element: the content of its first child node (for ordinary markup its text
// node; a comment before the text is read instead), null when it has no child node.
const char* elementText(const XmlNode* node);

} // namespace qz
