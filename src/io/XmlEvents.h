#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// What the parse of an XML document reports, in document order. A node's content is carried
// only where it can be an element's text (the first child of an element); an inclusion element
// comes with the attributes that XInclude reads.
enum class XmlEventType : std::uint8_t { Start, End, Text, CData, Other, Include };

struct XmlEvent {
    XmlEventType type = XmlEventType::Other;
    // A text or CDATA section that goes on the one before (it arrived in pieces).
    bool continues = false;
    bool hasContent = false;
    // The start of an XInclude fallback element.
    bool fallback = false;
    std::uint32_t line = 0;
    std::size_t name = 0; // offset of the name in the queue's text
    std::size_t nameLength = 0;
    std::size_t content = 0;
    std::size_t contentLength = 0;
    std::size_t include = 0; // index of the inclusion's attributes
};

// The attributes of an XInclude element (with or without the XInclude namespace).
struct XmlIncludeAttributes {
    std::string href;
    std::string parse;
    std::string xpointer;
    std::string encoding;
    bool hasHref = false;
    bool hasParse = false;
    bool hasXpointer = false;
};

// The events of a stretch of a document and the texts they name; emptied once read.
class XmlEventQueue {
public:
    std::size_t size() const { return events.size(); }
    bool empty() const { return events.empty(); }
    const XmlEvent& operator[](std::size_t i) const { return events[i]; }
    XmlEvent& back() { return events.back(); }
    const char* text(std::size_t offset) const { return texts.data() + offset; }
    const XmlIncludeAttributes& includeAt(std::size_t i) const { return includes[i]; }

    XmlEvent& push(XmlEventType type, std::uint32_t line) {
        events.emplace_back();
        events.back().type = type;
        events.back().line = line;
        return events.back();
    }
    // Stores `length` bytes with a terminating NUL; returns their offset.
    std::size_t store(const char* bytes, std::size_t length) {
        const std::size_t at = texts.size();
        texts.insert(texts.end(), bytes, bytes + length);
        texts.push_back('\0');
        return at;
    }
    // Extends the content of the last event, which is the last thing stored.
    void extendLast(const char* bytes, std::size_t length) {
        texts.pop_back();
        texts.insert(texts.end(), bytes, bytes + length);
        texts.push_back('\0');
        events.back().contentLength += length;
    }
    std::size_t addInclude(XmlIncludeAttributes attributes) {
        includes.push_back(std::move(attributes));
        return includes.size() - 1;
    }
    // The memory the queue holds, roughly.
    std::size_t bytes() const { return events.size() * sizeof(XmlEvent) + texts.size(); }
    void clear() {
        events.clear();
        texts.clear();
        includes.clear();
    }

private:
    std::vector<XmlEvent> events;
    std::vector<char> texts;
    std::vector<XmlIncludeAttributes> includes;
};

} // namespace qz
