#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
    // Offsets into the queue's text (a queue holds one block's events, or one element's), and
    // the index of the inclusion's attributes.
    std::uint32_t name = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t content = 0;
    std::uint32_t contentLength = 0;
    std::uint32_t include = 0;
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
    const char* text(std::size_t offset) const { return texts.get() + offset; }
    const XmlIncludeAttributes& includeAt(std::size_t i) const { return includes[i]; }

    XmlEvent& push(XmlEventType type, std::uint32_t line) {
        events.emplace_back();
        events.back().type = type;
        events.back().line = line;
        return events.back();
    }
    // Stores `length` bytes with a terminating NUL; returns their offset.
    std::uint32_t store(const char* bytes, std::size_t length) {
        const std::size_t at = used;
        reserve(length + 1);
        if (length) std::memcpy(texts.get() + at, bytes, length);
        texts[at + length] = '\0';
        used += length + 1;
        return static_cast<std::uint32_t>(at);
    }
    // Extends the content of the last event, which is the last thing stored.
    void extendLast(const char* bytes, std::size_t length) {
        --used;
        reserve(length + 1);
        if (length) std::memcpy(texts.get() + used, bytes, length);
        used += length;
        texts[used++] = '\0';
        events.back().contentLength += static_cast<std::uint32_t>(length);
    }
    std::uint32_t addInclude(XmlIncludeAttributes attributes) {
        includes.push_back(std::move(attributes));
        return static_cast<std::uint32_t>(includes.size() - 1);
    }
    // The memory the queue holds, roughly.
    std::size_t bytes() const { return events.size() * sizeof(XmlEvent) + used; }
    void clear() {
        events.clear();
        used = 0;
        includes.clear();
    }

private:
    // Room for `more` bytes of text after the used ones, the text grown by doubling.
    void reserve(std::size_t more) {
        if (used + more <= capacity) return;
        std::size_t grown = capacity ? 2 * capacity : 4096;
        while (grown < used + more)
            grown *= 2;
        std::unique_ptr<char[]> larger(new char[grown]);
        if (used) std::memcpy(larger.get(), texts.get(), used);
        texts = std::move(larger);
        capacity = grown;
    }

    std::vector<XmlEvent> events;
    std::unique_ptr<char[]> texts;
    std::size_t used = 0;
    std::size_t capacity = 0;
    std::vector<XmlIncludeAttributes> includes;
};

} // namespace qz
