#include "io/XmlDocumentParser.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xinclude.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace qz {

namespace {

constexpr std::size_t kBlockBytes = std::size_t(64) << 10;

std::string_view viewOf(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool isXIncludeNamespace(const xmlChar* uri) {
    return uri && (xmlStrEqual(uri, XINCLUDE_NS) || xmlStrEqual(uri, XINCLUDE_OLD_NS));
}

// libxml2's attribute list of a start tag: name, prefix, namespace, value, value end.
std::string_view attributeValue(const xmlChar** attributes, int i) {
    const char* from = reinterpret_cast<const char*>(attributes[5 * i + 3]);
    const char* to = reinterpret_cast<const char*>(attributes[5 * i + 4]);
    return std::string_view(from, static_cast<std::size_t>(to - from));
}

} // namespace

namespace {

// The parser that parses a block on this thread, for libxml2's generic errors.
thread_local XmlDocumentParser* tParsing = nullptr;

} // namespace

struct XmlDocumentParser::Callbacks {
    // The parser whose document the event belongs to: libxml2 also calls back while it checks
    // the content of an entity declared in the DTD, with a context of its own, and those events
    // are not part of the document (the entity reference stands for them).
    static XmlDocumentParser* parserOf(void* context) {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        auto* parser = ctxt ? static_cast<XmlDocumentParser*>(ctxt->_private) : nullptr;
        return parser && parser->context_ == ctxt ? parser : nullptr;
    }

    static std::uint32_t lineOf(const XmlDocumentParser& parser) {
        const xmlParserInputPtr input = parser.context_->input;
        return input && input->line > 0 ? static_cast<std::uint32_t>(input->line) : 0;
    }

    static bool reporting(const XmlDocumentParser& parser) {
        return parser.selection_.wholeDocument() || parser.selectedDepth_ >= 0;
    }

    // Nothing may unwind through libxml2: running out of memory stops the parse, and the
    // parser reports it once libxml2 has returned.
    template <typename Step> static void guarded(XmlDocumentParser& parser, Step&& step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            parser.outOfMemory_ = true;
            xmlStopParser(parser.context_);
        }
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar*,
                             const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                             const xmlChar** attributes) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser) return;
        guarded(*parser, [&] {
            const std::uint32_t depth = parser->depth_++;
            parser->open_.push_back(localName);
            // Outside the selection: does this element begin a selected subtree?
            if (!reporting(*parser)) {
                std::string_view id;
                for (int i = 0; i < attributeCount; ++i)
                    if (xmlStrEqual(attributes[5 * i], BAD_CAST "id") &&
                        xmlStrEqual(attributes[5 * i + 2], XML_XML_NAMESPACE))
                        id = attributeValue(attributes, i);
                if (!parser->selection_.selects(depth, viewOf(localName), id)) return;
                parser->selectedDepth_ = depth;
                ++parser->selected_;
            }
            XmlEventQueue& queue = *parser->queue_;
            const bool include =
                isXIncludeNamespace(uri) && xmlStrEqual(localName, BAD_CAST "include");
            XmlEvent& event =
                queue.push(include ? XmlEventType::Include : XmlEventType::Start, lineOf(*parser));
            event.fallback =
                isXIncludeNamespace(uri) && xmlStrEqual(localName, BAD_CAST "fallback");
            const std::string_view name = viewOf(localName);
            event.nameLength = name.size();
            event.name = queue.store(name.data(), name.size());
            if (include) {
                // The attributes XInclude reads, unqualified or in its namespace.
                XmlIncludeAttributes found;
                for (int i = 0; i < attributeCount; ++i) {
                    const xmlChar* ns = attributes[5 * i + 2];
                    if (ns && !isXIncludeNamespace(ns)) continue;
                    const std::string_view attribute = viewOf(attributes[5 * i]);
                    const std::string value(attributeValue(attributes, i));
                    if (attribute == "href") {
                        found.href = value;
                        found.hasHref = true;
                    } else if (attribute == "parse") {
                        found.parse = value;
                        found.hasParse = true;
                    } else if (attribute == "xpointer") {
                        found.xpointer = value;
                        found.hasXpointer = true;
                    } else if (attribute == "encoding") {
                        found.encoding = value;
                    }
                }
                queue.back().include = queue.addInclude(std::move(found));
            }
            parser->previous_ = Previous::Start;
        });
    }

    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser) return;
        guarded(*parser, [&] {
            const std::uint32_t depth = --parser->depth_;
            if (!parser->open_.empty()) parser->open_.pop_back();
            if (reporting(*parser)) {
                parser->queue_->push(XmlEventType::End, lineOf(*parser));
                parser->previous_ = Previous::Other;
                if (parser->selectedDepth_ == static_cast<std::int64_t>(depth))
                    parser->selectedDepth_ = -1;
                else
                    return;
            }
            parser->selection_.leave(depth);
        });
    }

    // A text or CDATA section: its content where it is an element's first child, pieces of one
    // node joined.
    static void characterData(XmlDocumentParser& parser, XmlEventType type, const xmlChar* text,
                              int length) {
        const bool cdata = type == XmlEventType::CData;
        const Previous same = cdata ? Previous::CData : Previous::Text;
        const Previous sameWithContent =
            cdata ? Previous::CDataWithContent : Previous::TextWithContent;
        XmlEventQueue& queue = *parser.queue_;
        const char* bytes = reinterpret_cast<const char*>(text);
        const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
        if (parser.previous_ == same) return;
        if (parser.previous_ == sameWithContent) {
            if (!queue.empty() && queue.back().type == type) {
                queue.extendLast(bytes, n);
                return;
            }
            XmlEvent& piece = queue.push(type, lineOf(parser));
            piece.continues = true;
            piece.hasContent = true;
            piece.contentLength = n;
            queue.back().content = queue.store(bytes, n);
            return;
        }
        const bool first = parser.previous_ == Previous::Start;
        XmlEvent& event = queue.push(type, lineOf(parser));
        event.hasContent = first;
        if (first) {
            event.contentLength = n;
            queue.back().content = queue.store(bytes, n);
        }
        parser.previous_ = first ? sameWithContent : same;
    }

    static void characters(void* context, const xmlChar* text, int length) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser || !reporting(*parser)) return;
        guarded(*parser, [&] { characterData(*parser, XmlEventType::Text, text, length); });
    }

    static void cdataBlock(void* context, const xmlChar* text, int length) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser || !reporting(*parser)) return;
        guarded(*parser, [&] { characterData(*parser, XmlEventType::CData, text, length); });
    }

    // A comment, processing instruction or entity reference, with the content its node would
    // hold.
    static void otherNode(XmlDocumentParser& parser, const xmlChar* content) {
        XmlEventQueue& queue = *parser.queue_;
        XmlEvent& event = queue.push(XmlEventType::Other, lineOf(parser));
        if (parser.previous_ == Previous::Start && content) {
            const std::string_view text = viewOf(content);
            event.hasContent = true;
            event.contentLength = text.size();
            queue.back().content = queue.store(text.data(), text.size());
        }
        parser.previous_ = Previous::Other;
    }

    static void comment(void* context, const xmlChar* text) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser || !reporting(*parser)) return;
        guarded(*parser, [&] { otherNode(*parser, text); });
    }

    static void processingInstruction(void* context, const xmlChar*, const xmlChar* data) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser || !reporting(*parser)) return;
        guarded(*parser, [&] { otherNode(*parser, data); });
    }

    static void reference(void* context, const xmlChar* name) {
        XmlDocumentParser* parser = parserOf(context);
        if (!parser || !reporting(*parser)) return;
        // The node of an entity reference holds the entity's text (its value as declared).
        const xmlEntityPtr entity =
            parser->context_->myDoc ? xmlGetDocEntity(parser->context_->myDoc, name) : nullptr;
        guarded(*parser, [&] { otherNode(*parser, entity ? entity->content : nullptr); });
    }

    // libxml2's errors go its own way (standard error, or the handler its host installed);
    // one for want of memory also stops the parse as out of memory, whatever errors follow.
    static void error(void* context, const char* format, ...) {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        if (ctxt && ctxt->lastError.code == XML_ERR_NO_MEMORY)
            if (auto* parser = static_cast<XmlDocumentParser*>(ctxt->_private))
                parser->outOfMemory_ = true;
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        xmlParserError(context, "%s", text);
    }

    // libxml2 reports some failures to allocate without the parser's context, through its
    // generic error function: while a block is parsed that goes here, and on to the function
    // that was there.
    static void genericError(void*, const char* format, ...) {
        XmlDocumentParser* parser = tParsing;
        if (!parser) return;
        const xmlError* last = xmlGetLastError();
        if (last && last->code == XML_ERR_NO_MEMORY) parser->outOfMemory_ = true;
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        if (parser->outerError_) parser->outerError_(parser->outerErrorContext_, "%s", text);
    }

    static const xmlSAXHandler& handler() {
        static const xmlSAXHandler callbacks = [] {
            // libxml2's own handlers keep the DTD (entity declarations); the document's nodes
            // come here.
            xmlSAXHandler h;
            std::memset(&h, 0, sizeof h);
            xmlSAXVersion(&h, 2);
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            h.characters = characters;
            h.ignorableWhitespace = characters;
            h.cdataBlock = cdataBlock;
            h.comment = comment;
            h.processingInstruction = processingInstruction;
            h.reference = reference;
            h.error = error;
            h.fatalError = error;
            return h;
        }();
        return callbacks;
    }
};

XmlDocumentParser::XmlDocumentParser(RegularFile& file, std::string url, XmlSelection selection)
    : file_(file), url_(std::move(url)), selection_(std::move(selection)) {}

XmlDocumentParser::~XmlDocumentParser() {
    if (!context_) return;
    if (context_->myDoc) xmlFreeDoc(context_->myDoc);
    context_->myDoc = nullptr;
    xmlFreeParserCtxt(context_);
}

void XmlDocumentParser::fail(State state) {
    state_ = state;
    failureLine_ = context_ && context_->input && context_->input->line > 0
                       ? static_cast<std::uint32_t>(context_->input->line)
                       : 0;
    if (!open_.empty()) failureElement_ = reinterpret_cast<const char*>(open_.back());
}

bool XmlDocumentParser::parseNextBlock(XmlEventQueue& queue) {
    queue.clear();
    queue_ = &queue;
    if (state_ != State::Parsing) return false;

    // The next block of the file; a read that fails is not the end of the document.
    if (block_.empty()) block_.resize(kBlockBytes);
    char* const block = block_.data();
    const std::int64_t got = file_.read(block, kBlockBytes);
    if (got < 0) {
        readError_ = std::strerror(errno);
        fail(State::ReadError);
        return false;
    }
    bytes_ += static_cast<std::uint64_t>(got);
    const int size = static_cast<int>(got);
    const bool end = got == 0;

    // libxml2's generic errors pass this parser on the way (see genericError).
    struct GenericErrors {
        explicit GenericErrors(XmlDocumentParser& parser) {
            parser.outerError_ = xmlGenericError;
            parser.outerErrorContext_ = xmlGenericErrorContext;
            outer = parser.outerError_;
            outerContext = parser.outerErrorContext_;
            previous = tParsing;
            tParsing = &parser;
            xmlSetGenericErrorFunc(nullptr, Callbacks::genericError);
        }
        ~GenericErrors() {
            xmlSetGenericErrorFunc(outerContext, outer);
            tParsing = previous;
        }
        xmlGenericErrorFunc outer;
        void* outerContext;
        XmlDocumentParser* previous;
    } errors(*this);

    // The first block makes the context (libxml2 tells the encoding from its first bytes).
    if (!context_) {
        // Made without the file's name, which libxml2 2.9 loses memory over when it cannot
        // copy it; the name is given to the input afterwards, for libxml2's messages.
        context_ = xmlCreatePushParserCtxt(const_cast<xmlSAXHandler*>(&Callbacks::handler()),
                                           nullptr, block, size, nullptr);
        if (!context_) throw std::bad_alloc();
        if (context_->input && !context_->input->filename)
            context_->input->filename =
                reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url_.c_str())));
        context_->_private = this;
        xmlCtxtUseOptions(context_, XML_PARSE_NONET);
        xmlParseChunk(context_, nullptr, 0, end ? 1 : 0);
    } else {
        xmlParseChunk(context_, block, size, end ? 1 : 0);
    }
    if (outOfMemory_ || context_->errNo == XML_ERR_NO_MEMORY) throw std::bad_alloc();
    if (!context_->wellFormed) {
        fail(State::Malformed);
        return false;
    }
    // What the parser holds without having reported it: one item of markup.
    const xmlParserInputPtr input = context_->input;
    if (input && input->end && input->cur &&
        static_cast<std::uint64_t>(input->end - input->cur) > kMaxMarkupBytes) {
        fail(State::TooLong);
        return false;
    }
    if (end) state_ = State::Finished;
    return true;
}

} // namespace qz
