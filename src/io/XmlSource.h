#pragma once

#include "io/RegularFile.h"
#include "io/XmlNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz {

// The most memory an expanded element (a header, a sample) may take as nodes and texts.
inline constexpr std::uint64_t kMaxElementBytes = std::uint64_t(4) << 20;

class InclusionBudget;
class XmlDocumentParser;
struct XmlEvent;

// An XML file read as one stream, with its XInclude inclusions read in place by the library
// itself, under its budget. The stream is walked a level at a time: nextNode moves to the next
// node among the children of the element last entered; an element may be entered (its children
// become the level) or expanded (its subtree is read whole, and the three moves walk it).
// Nothing is kept of the document but the expanded element and the names of the elements it is
// inside.
//
// A document that is not well-formed, an inclusion that fails and a limit that refuses the
// document fail the stream as a whole, wherever they stand: the stream then ends, isOk says
// false, and finish logs why (the lines that the document's open would have logged when it was
// parsed whole).
class XmlSource {
public:
    // Whether finish logs "Did XInclude inclusions" itself (a loader that places the line
    // where its own lines go says not).
    enum class InclusionLine { Logged, LeftToCaller };

    // Opens the file (once) and reads up to its root element, which is then the current node.
    // A file that does not open, or a stream that fails before the root, logs at once. Throws
    // std::bad_alloc when memory runs out, with nothing left allocated.
    explicit XmlSource(const std::string& path, InclusionLine line = InclusionLine::Logged);
    ~XmlSource();
    XmlSource(const XmlSource&) = delete;
    XmlSource& operator=(const XmlSource&) = delete;

    // False once the stream has failed (it failed to open when the constructor left it so).
    bool isOk() const { return !failed; }
    bool opened() const { return openedWell; }
    XmlNode* currentNode() const { return current; }

    // The level walk. nextNode: the next node after the current one (its subtree passed over
    // when it was neither entered nor expanded); false at the end of the level, which is left,
    // or at the end of the stream. enter: the current element's children become the level.
    bool nextNode();
    bool enter();
    // The current element's subtree, read whole; the moves then walk it and stop at its root.
    XmlNode* expand();

    bool moveToFirstChild();
    bool moveToParent();
    bool moveToNextSibling();

    // Reads the stream to the end of the document and logs how it ended (failure lines, or
    // "Did XInclude inclusions"); returns isOk. Called again, it does nothing more.
    bool finish();
    // The document again from the start of the file that stays open, the root current.
    bool restart();

    // The bytes of the document: the file's, plus those of every inclusion streamed so far.
    std::uint64_t documentBytes() const;
    // Inclusions made so far.
    std::uint64_t inclusions() const { return inclusionCount; }
    // The lines finish logs for a failed stream (level and text), in order.
    struct Line {
        std::uint32_t level;
        std::string text;
    };
    const std::vector<Line>& failureLines() const { return failure; }
    // Where a document that is not well-formed ends, in words ("the document ends inside
    // <values> at line 2041"); empty otherwise.
    const std::string& documentEnd() const { return endDescription; }

private:
    struct Source;

    void open();
    bool pull(XmlEvent& event, const char*& name, const char*& content);
    bool refill(Source& source);
    void include(Source& from, std::size_t index);
    void pushMarkers(bool withText);
    void documentFailed(const XmlDocumentParser& parser, bool mainDocument);
    void failNow(std::vector<Line> lines);
    void failInclusion(std::vector<Line> lines);
    void skipOpenElement();
    void drainMainDocument();

    std::string path;
    InclusionLine inclusionLine;
    RegularFile file;
    std::uint64_t fileBytes = 0;
    std::vector<std::unique_ptr<Source>> sources;
    std::unique_ptr<InclusionBudget> budget;
    XmlTree tree;
    XmlNode* current = nullptr;
    XmlNode* expandedRoot = nullptr;
    // Elements open in the stream.
    std::uint32_t depth = 0;
    bool currentOpen = false;
    bool ended = false;
    bool failed = false;
    bool failureFinal = false;
    bool finished = false;
    bool openedWell = false;
    std::uint64_t inclusionCount = 0;
    std::vector<Line> failure;
    std::string endDescription;
};

} // namespace qz
