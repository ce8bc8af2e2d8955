#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// What an inclusion takes of the document it names: the whole document, or the elements that
// its XPointer selects, told element by element as the document streams past. The pointers
// read are a bare name (the element whose xml:id it is), the element() scheme (a child
// sequence, from the root or from such an element) and xpointer() with an absolute path of
// element names or "*"; any other pointer is not read.
class XmlSelection {
public:
    // The whole document.
    XmlSelection() = default;
    // False when the pointer is not one the reader reads.
    static bool fromPointer(std::string_view pointer, XmlSelection& selection);

    bool wholeDocument() const { return kind == Kind::Whole; }
    // At the start tag of an element at `depth` (the root at 0) with its name and xml:id (empty
    // when none): whether it begins a selected subtree. Called for every start tag outside a
    // selected subtree, and at their ends through leave.
    bool selects(std::uint32_t depth, std::string_view name, std::string_view id);
    void leave(std::uint32_t depth);

private:
    enum class Kind { Whole, Id, ChildSequence, NamePath };

    Kind kind = Kind::Whole;
    std::string id;
    std::vector<std::uint32_t> sequence;
    std::vector<std::string> steps;
    // Elements seen at each depth under the current parent, and whether the path so far
    // matches.
    std::vector<std::uint32_t> childCounts;
    std::vector<bool> matching;
    // For a child sequence that starts at an element named by its xml:id: its depth, or -1.
    std::int64_t anchorDepth = -1;
    bool finished = false;
};

} // namespace qz
