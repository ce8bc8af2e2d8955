#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz {

// One node of an XML element read from the stream: an element, a text, a CDATA section, or
// another node (a comment, a processing instruction, an entity reference, the mark an inclusion
// leaves). Only an element has a name; a node that is the first child of its element keeps its
// content (the element's text), every other node only its place.
enum class XmlNodeKind : std::uint8_t { Element, Text, CData, Other };

struct XmlNode {
    XmlNodeKind kind = XmlNodeKind::Other;
    const char* name = nullptr;
    const char* content = nullptr;
    XmlNode* parent = nullptr;
    XmlNode* children = nullptr;
    XmlNode* next = nullptr;
    XmlNode* last = nullptr;
    std::size_t contentLength = 0;
    std::uint32_t line = 0;
};

// The nodes and texts of the elements read from a stream, in blocks that are reused once
// cleared. Throws std::bad_alloc when memory runs out.
class XmlTree {
public:
    XmlTree() = default;
    XmlTree(const XmlTree&) = delete;
    XmlTree& operator=(const XmlTree&) = delete;

    // A new node under `parent` (none: a node of its own), after its last child.
    XmlNode* add(XmlNode* parent, XmlNodeKind kind, std::uint32_t line);
    // A copy of `length` bytes, with a terminating NUL.
    const char* copy(const char* text, std::size_t length);
    // Appends to the content of `node` (a first child whose text arrives in pieces).
    void appendContent(XmlNode* node, const char* text, std::size_t length);
    // Forgets every node and text; their blocks serve the next ones.
    void clear();
    // Bytes taken by the nodes and texts since the last clear.
    std::uint64_t bytes() const { return used; }

private:
    static constexpr std::size_t kNodesPerBlock = 1024;
    static constexpr std::size_t kTextBlock = 64 * 1024;

    char* allocateText(std::size_t length);

    std::vector<std::unique_ptr<XmlNode[]>> nodeBlocks;
    std::size_t nodeBlock = 0;
    std::size_t nodeIndex = 0;
    std::vector<std::unique_ptr<char[]>> textBlocks;
    std::vector<std::unique_ptr<char[]>> largeTexts;
    std::size_t textBlock = 0;
    std::size_t textOffset = 0;
    std::uint64_t used = 0;
};

} // namespace qz
