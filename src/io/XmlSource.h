#pragma once

#include <cstdint>
#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace qz {

// A parsed XML file (XInclude processed) and a cursor on one of its nodes. The moves follow
// the tree's own links, so they visit text and comment nodes too; a move without a target
// returns false and leaves the cursor where it was.
class XmlSource {
public:
    // Parses the file and processes XInclude, with network access off; a path that names
    // anything but a regular file fails at once, like a file that does not open. Throws
    // std::bad_alloc when memory runs out, with nothing left allocated.
    explicit XmlSource(const std::string& path);
    ~XmlSource();
    XmlSource(const XmlSource&) = delete;
    XmlSource& operator=(const XmlSource&) = delete;

    bool isOk() const { return ok; }
    // The bytes of the document as parsed: the file, plus what XInclude brought into it (each
    // copy counted, as the size of its text).
    std::uint64_t documentBytes() const { return parsedBytes; }
    _xmlNode* currentNode() const { return current; }

    bool moveToFirstChild();
    bool moveToParent();
    bool moveToNextSibling();

private:
    // The open sequence; throws std::bad_alloc when memory runs out.
    void open(const std::string& path);

    _xmlDoc* document = nullptr;
    _xmlNode* current = nullptr;
    bool ok = false;
    std::uint64_t parsedBytes = 0;
};

} // namespace qz
