#pragma once

#include "io/RegularFile.h"
#include "io/XmlEvents.h"
#include "io/XmlSelection.h"

#include <cstdint>
#include <string>
#include <vector>

struct _xmlParserCtxt;

namespace qz {

// The longest stretch of a document that the parser may have to hold before it can report
// anything: one start tag with its attributes, one comment or processing instruction, the
// internal DTD subset. libxml2 checks a tag's attributes against each other one by one, so a
// tag of many attributes costs the square of their number; the limit keeps that within a
// fraction of a second.
inline constexpr std::uint64_t kMaxMarkupBytes = std::uint64_t(256) << 10;

// One XML document read from its file by libxml2's push parser, a block at a time, into events
// (XmlEvents.h). Only what `selection` selects is reported. Nothing of the document is kept
// beyond the events of the block last parsed and the names of the elements it is inside.
class XmlDocumentParser {
public:
    enum class State { Parsing, Finished, Malformed, TooLong, ReadError };

    // Reads from `file` (from where it stands) the document at `url`, which bases its
    // relative references.
    XmlDocumentParser(RegularFile& file, std::string url, XmlSelection selection);
    ~XmlDocumentParser();
    XmlDocumentParser(const XmlDocumentParser&) = delete;
    XmlDocumentParser& operator=(const XmlDocumentParser&) = delete;

    // Parses the next block into `queue` (emptied first). Throws std::bad_alloc when memory
    // runs out, inside libxml2 or here. False once the document has ended or failed.
    bool parseNextBlock(XmlEventQueue& queue);

    State state() const { return state_; }
    const std::string& url() const { return url_; }
    std::uint64_t bytesRead() const { return bytes_; }
    // Whether the selection took anything.
    bool selectedAny() const { return selection_.wholeDocument() || selected_ > 0; }
    // Where a failed document ended: the line, and the element it was inside (empty at the
    // top).
    std::uint32_t failureLine() const { return failureLine_; }
    const std::string& failureElement() const { return failureElement_; }
    // The read error's text (strerror), for ReadError.
    const std::string& readError() const { return readError_; }

private:
    struct Callbacks;
    friend struct Callbacks;

    void fail(State state);

    RegularFile& file_;
    std::string url_;
    XmlSelection selection_;
    _xmlParserCtxt* context_ = nullptr;
    XmlEventQueue* queue_ = nullptr;
    State state_ = State::Parsing;
    std::uint64_t bytes_ = 0;
    std::uint64_t selected_ = 0;
    // Depth of the next start tag, and the depth at which the selected subtree began (-1:
    // outside).
    std::uint32_t depth_ = 0;
    std::int64_t selectedDepth_ = -1;
    // The names of the open elements (libxml2's dictionary holds them).
    std::vector<const unsigned char*> open_;
    // What the last reported event was, for the content rules: a start tag, a text or CDATA
    // section (carrying content or not), or anything else.
    enum class Previous { Start, Text, TextWithContent, CData, CDataWithContent, Other };
    Previous previous_ = Previous::Other;
    bool outOfMemory_ = false;
    // libxml2's generic error function while a block is parsed.
    void (*outerError_)(void*, const char*, ...) = nullptr;
    void* outerErrorContext_ = nullptr;
    std::vector<char> block_;
    std::uint32_t failureLine_ = 0;
    std::string failureElement_;
    std::string readError_;
};

} // namespace qz
