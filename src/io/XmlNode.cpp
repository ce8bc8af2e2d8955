/*
 * Hands out nodes and text space from blocks that stay allocated, so one element after another can
 * be built with few allocations. Nodes fill arrays in order, short texts are cut one after another
 * from character blocks, and long texts get an allocation each. Clearing rewinds the positions to
 * the first blocks, so pointers handed out before it must not be used after it.
 */
#include "io/XmlNode.h"

#include <cstring>

namespace qz {

XmlNode* XmlTree::add(XmlNode* parent, XmlNodeKind kind, std::uint32_t line) {
    // The next free node of the blocks, a new block when they are full.
    if (nodeIndex == kNodesPerBlock) {
        ++nodeBlock;
        nodeIndex = 0;
    }
    if (nodeBlock == nodeBlocks.size())
        nodeBlocks.push_back(std::unique_ptr<XmlNode[]>(new XmlNode[kNodesPerBlock]));
    XmlNode* node = &nodeBlocks[nodeBlock][nodeIndex++];
    // A reused node still holds the values of its former use, so each field is set anew.
    node->kind = kind;
    node->name = nullptr;
    node->content = nullptr;
    node->children = nullptr;
    node->next = nullptr;
    node->last = nullptr;
    node->contentLength = 0;
    node->line = line;
    used += sizeof(XmlNode);

    // Linked after the parent's last child.
    node->parent = parent;
    if (parent) {
        if (parent->last)
            parent->last->next = node;
        else
            parent->children = node;
        parent->last = node;
    }
    return node;
}

char* XmlTree::allocateText(std::size_t length) {
    used += length;
    // A text longer than a block has a block of its own.
    if (length > kTextBlock / 4) {
        // The limit is a quarter block, 16384 bytes, so moving to the next block leaves fewer
        // bytes than that unused.
        largeTexts.push_back(std::unique_ptr<char[]>(new char[length]));
        return largeTexts.back().get();
    }
    if (textBlock < textBlocks.size() && textOffset + length > kTextBlock) {
        ++textBlock;
        textOffset = 0;
    }
    if (textBlock == textBlocks.size())
        textBlocks.push_back(std::unique_ptr<char[]>(new char[kTextBlock]));
    char* text = textBlocks[textBlock].get() + textOffset;
    textOffset += length;
    return text;
}

const char* XmlTree::copy(const char* text, std::size_t length) {
    char* stored = allocateText(length + 1);
    if (length) std::memcpy(stored, text, length);
    stored[length] = '\0';
    return stored;
}

void XmlTree::appendContent(XmlNode* node, const char* text, std::size_t length) {
    if (length == 0) return;
    // The old content stays in place and counted until clear: pieces of 100 and 50 bytes take 101
    // + 151 = 252 bytes.
    char* joined = allocateText(node->contentLength + length + 1);
    if (node->contentLength) std::memcpy(joined, node->content, node->contentLength);
    std::memcpy(joined + node->contentLength, text, length);
    node->contentLength += length;
    joined[node->contentLength] = '\0';
    node->content = joined;
}

void XmlTree::clear() {
    nodeBlock = 0;
    nodeIndex = 0;
    textBlock = 0;
    textOffset = 0;
    largeTexts.clear();
    used = 0;
}

} // namespace qz
