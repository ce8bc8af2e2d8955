#include "io/XmlSource.h"

#include "io/ReaderLogTexts.h"
#include "io/XIncludeBudget.h"
#include "io/XmlDocumentParser.h"
#include "io/XmlEvents.h"
#include "io/XmlResourceBarrier.h"
#include "io/XmlSelection.h"
#include "support/MessageLog.h"

#include <libxml/parser.h>

#include <cstdarg>
#include <cstdio>
#include <new>

namespace qz {

namespace {

const char* const kBudgetRefused = "XInclude inclusions nest too deep, include each other or grow "
                                   "the document out of proportion";
const char* const kInclusionFailed = "XInclude processing failed";

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    // A longer message is cut to the buffer, still with its terminating NUL.
    char text[MessageLog::kTextLimit];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

XmlNodeKind kindOf(XmlEventType type) {
    switch (type) {
    case XmlEventType::Start:
        return XmlNodeKind::Element;
    case XmlEventType::Text:
        return XmlNodeKind::Text;
    case XmlEventType::CData:
        return XmlNodeKind::CData;
    // End events do not get here: nextNode and expand handle them first, and pull resolves Include
    // events itself.
    default:
        return XmlNodeKind::Other;
    }
}

// A copy of `event` (with its texts) at the end of `queue`.
void copyEvent(const XmlEventQueue& from, const XmlEvent& event, XmlEventQueue& queue) {
    XmlEvent& copy = queue.push(event.type, event.line);
    copy.continues = event.continues;
    copy.hasContent = event.hasContent;
    copy.fallback = event.fallback;
    const bool named = event.type == XmlEventType::Start || event.type == XmlEventType::Include;
    // Names and contents are positions in a queue's own storage, so the copy needs positions of
    // its own, gathered here as each text is stored.
    std::size_t name = 0, content = 0, include = 0;
    if (named) name = queue.store(from.text(event.name), event.nameLength);
    if (event.hasContent) content = queue.store(from.text(event.content), event.contentLength);
    if (event.type == XmlEventType::Include)
        include = queue.addInclude(from.includeAt(event.include));
    XmlEvent& stored = queue.back();
    stored.name = name;
    stored.nameLength = named ? event.nameLength : 0;
    stored.content = content;
    stored.contentLength = event.hasContent ? event.contentLength : 0;
    stored.include = include;
}

} // namespace

// One stretch of events: a document being parsed, or events that stand in for an inclusion
// (its marks, a fallback's content).
struct XmlSource::Source {
    // Declared before the parser built on it, since members are destroyed in reverse order. The
    // main document's parser reads the XmlSource's own file, and this one stays unopened.
    RegularFile file;
    std::unique_ptr<XmlDocumentParser> parser;
    XmlEventQueue queue;
    std::size_t next = 0;
    // Together with the pointer, this tells whether an inclusion asks for something that is
    // already being read.
    std::string url;
    std::string pointer;
    bool mainDocument = false;
    // A mark follows when it is used up: the end of an inclusion.
    bool endsInclusion = false;
};

XmlSource::XmlSource(const std::string& filePath, InclusionLine line)
    : path(filePath), inclusionLine(line) {
    // libxml2's global state made once, before any thread uses it.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    const ResourceBarrier barrier;
    open();
    // The barred loader cannot throw through libxml2 and only sets a flag, which becomes an
    // exception here, once the parser has returned.
    if (ResourceBarrier::ranOutOfMemory()) throw std::bad_alloc();
}

// Defined where Source is complete, as destroying the owned sources requires.
XmlSource::~XmlSource() = default;

void XmlSource::open() {
    // Only a regular file: anything else (a FIFO, a device, a directory) may keep the parser
    // waiting, and fails like a file that does not open.
    if (localResourceKind(path.c_str()) == PathKind::Other || !file.open(path)) {
        failNow({{Error, "Error opening file in xmlsource"}});
        // Logs the failure at once. A later finish then returns false without logging it again.
        finish();
        return;
    }
    fileBytes = file.size();
    budget = std::make_unique<InclusionBudget>(path, fileBytes);
    restart();
}

// Starts a pass from the first byte and stops on the root element, its content still unread. It
// serves the first pass as well as later ones, and a source that has failed stays failed.
bool XmlSource::restart() {
    if (failed) return false;
    const ResourceBarrier barrier;
    sources.clear();
    tree.clear();
    current = expandedRoot = nullptr;
    depth = 0;
    currentOpen = false;
    ended = false;
    if (!file.seekTo(0)) {
        failNow({{Error, formatted("Could not read file %s: the file cannot be read again",
                                   path.c_str())}});
        finish();
        return false;
    }
    auto main = std::make_unique<Source>();
    main->parser = std::make_unique<XmlDocumentParser>(file, path, XmlSelection());
    main->url = path;
    main->mainDocument = true;
    sources.push_back(std::move(main));

    // Up to the root element; what stands before it at the top is passed over.
    XmlEvent event;
    const char* name = nullptr;
    const char* content = nullptr;
    while (pull(event, name, content)) {
        if (event.type != XmlEventType::Start) continue;
        // The depth counts the elements whose end tag is still to come, so it is 1 as soon as the
        // root's start tag is read.
        depth = 1;
        current = tree.add(nullptr, XmlNodeKind::Element, event.line);
        current->name = tree.copy(name, event.nameLength);
        currentOpen = true;
        openedWell = true;
        return true;
    }
    // A failure met by pull brought its own lines. These are for a document that was read to its
    // end without an element.
    if (!failed) {
        std::vector<Line> lines;
        if (inclusionCount > 0) lines.push_back({Info, "Did XInclude inclusions"});
        lines.push_back({Error, "No document root xmlsource"});
        failNow(std::move(lines));
    }
    finish();
    return false;
}

// Call it only when the queue's events are used up, because reading starts again at index 0. False
// means either the end of the document or a failure, which the caller tells apart by `failed`.
bool XmlSource::refill(Source& source) {
    source.next = 0;
    if (source.parser->parseNextBlock(source.queue)) return true;
    if (source.parser->state() != XmlDocumentParser::State::Finished)
        documentFailed(*source.parser, source.mainDocument);
    return false;
}

// The single way events leave the stack. `name` and `content` may point into the top source's
// queue, which the next call may refill or destroy, so callers copy what they keep before pulling
// again.
bool XmlSource::pull(XmlEvent& event, const char*& name, const char*& content) {
    while (!failed && !sources.empty()) {
        Source& source = *sources.back();
        if (source.next < source.queue.size()) {
            // Advanced before include runs, which reads on from the event after the inclusion's
            // start.
            const std::size_t at = source.next++;
            if (source.queue[at].type == XmlEventType::Include) {
                include(source, at);
                continue;
            }
            event = source.queue[at];
            name = event.nameLength || event.type == XmlEventType::Start
                       ? source.queue.text(event.name)
                       : "";
            content = event.hasContent ? source.queue.text(event.content) : nullptr;
            return true;
        }
        if (source.parser && source.parser->state() == XmlDocumentParser::State::Parsing) {
            // The result is not needed: a failure sets `failed`, which ends the loop. It may also
            // have destroyed this source, so nothing here may touch it before that check.
            refill(source);
            continue;
        }
        // A document (or a stretch) used up.
        if (source.mainDocument) {
            // The main document is not popped. The flag makes nextNode return false from now on.
            ended = true;
            return false;
        }
        // A pointer that selected nothing by the end of its document fails the inclusion.
        if (source.parser && !source.parser->selectedAny()) {
            failInclusion({{Error, kInclusionFailed}});
            return false;
        }
        // Read before the pop, which destroys the source.
        const bool mark = source.endsInclusion;
        sources.pop_back();
        if (mark) {
            event = XmlEvent();
            event.type = XmlEventType::Other;
            name = "";
            content = nullptr;
            return true;
        }
    }
    return false;
}

void XmlSource::include(Source& from, std::size_t index) {
    // A copy, because reading on to the element's end may refill the queue that holds the
    // attributes.
    const XmlIncludeAttributes attributes = from.queue.includeAt(from.queue[index].include);

    // The element's content: the events of its first fallback child, kept in case the
    // inclusion cannot be made. Nothing inside it is included now.
    auto fallback = std::make_unique<Source>();
    bool hasFallback = false;
    // Open elements counted from the inclusion itself. In an inclusion holding a fallback with one
    // paragraph, the fallback's start makes it 2 and the paragraph's 3. The end that brings it
    // back to 1 closes the fallback, and 0 closes the inclusion.
    std::uint32_t nesting = 1;
    std::uint32_t inFallback = 0;
    while (nesting > 0) {
        if (from.next == from.queue.size()) {
            if (!from.parser || !refill(from)) {
                if (!failed) failInclusion({{Error, kInclusionFailed}});
                return;
            }
            continue;
        }
        const XmlEvent& event = from.queue[from.next++];
        // A nested inclusion has an end event too, so it has to count as a start.
        const bool start = event.type == XmlEventType::Start || event.type == XmlEventType::Include;
        if (start) ++nesting;
        if (event.type == XmlEventType::End) --nesting;
        if (nesting == 0) break;
        if (inFallback) {
            if (event.type == XmlEventType::End && nesting == 1) {
                inFallback = 0;
                continue;
            }
            copyEvent(from.queue, event, fallback->queue);
            // The fallback is held in memory whole, before it is known whether it is needed, so
            // its size is bounded as it grows.
            if (fallback->queue.bytes() > kMaxElementBytes) {
                failNow({{Error, formatted("Element <include> at line %u in file %s is larger "
                                           "than the XML reader accepts (%llu bytes)",
                                           event.line, from.url.c_str(),
                                           static_cast<unsigned long long>(kMaxElementBytes))}});
                return;
            }
        } else if (start && nesting == 2 && event.fallback && !hasFallback) {
            hasFallback = true;
            inFallback = 1;
        }
    }

    // The nearest document: the base of the reference, and the one a local reference names.
    std::string base = path;
    std::uint32_t documents = 0;
    for (const auto& source : sources)
        if (source->parser) {
            base = source->url;
            ++documents;
        }
    const bool text = attributes.hasParse && attributes.parse == "text";
    if (attributes.hasParse && !text && attributes.parse != "xml") {
        failInclusion({{Error, kInclusionFailed}});
        return;
    }
    const bool local = !attributes.hasHref || attributes.href.empty();
    // A reference to the same document needs a pointer unless it is read as text, text takes no
    // pointer, and a fragment belongs in the pointer attribute, not in the address.
    if ((local && !text && !attributes.hasXpointer) || (text && attributes.hasXpointer) ||
        attributes.href.find('#') != std::string::npos) {
        failInclusion({{Error, kInclusionFailed}});
        return;
    }
    const std::string url = local ? base : resolveInclusion(attributes.href, base);
    if (url.empty()) {
        failInclusion({{Error, kInclusionFailed}});
        return;
    }

    // Nesting, documents that include each other, and the pointer.
    if (documents > kMaxIncludeDepth) {
        failInclusion({{Error, kBudgetRefused}, {Error, kInclusionFailed}});
        return;
    }
    const std::string pointer = attributes.hasXpointer ? attributes.xpointer : std::string();
    for (const auto& source : sources)
        if (source->parser && source->url == url && source->pointer == pointer && !text) {
            failInclusion({{Error, kBudgetRefused}, {Error, kInclusionFailed}});
            return;
        }
    XmlSelection selection;
    if (attributes.hasXpointer && !XmlSelection::fromPointer(attributes.xpointer, selection)) {
        failInclusion({{Error, formatted("XInclude pointer %s in file %s is not one the XML "
                                         "reader reads",
                                         attributes.xpointer.c_str(), base.c_str())},
                       {Error, kInclusionFailed}});
        return;
    }

    // The target: a regular local file that is not compressed, within the budget. It is opened
    // once: its head is read through the open file, which then goes back to its start.
    auto target = std::make_unique<Source>();
    std::string localPath;
    const bool found = localResourceKind(url.c_str(), &localPath) == PathKind::Regular &&
                       target->file.open(localPath) && !startsCompressed(target->file) &&
                       target->file.seekTo(0);
    if (!found) {
        // The fallback serves only for a target that is missing, not a regular file, compressed or
        // unreadable at its start. The other errors in this method fail the inclusion even when
        // there is one.
        if (!hasFallback) {
            failInclusion({{Error, kInclusionFailed}});
            return;
        }
        ++inclusionCount;
        fallback->endsInclusion = true;
        sources.push_back(std::move(fallback));
        pushMarkers(false);
        return;
    }
    // Text inclusions are charged to the budget as well, before their content is checked.
    if (!budget->admit(url, target->file.size())) {
        failInclusion({{Error, kBudgetRefused}, {Error, kInclusionFailed}});
        return;
    }
    if (text) {
        if (target->file.size() > kMaxIncludedTextBytes) {
            failInclusion(
                {{Error,
                  formatted("XInclude text %s is larger than the XML reader "
                            "accepts (%llu bytes)",
                            url.c_str(), static_cast<unsigned long long>(kMaxIncludedTextBytes))},
                 {Error, kInclusionFailed}});
            return;
        }
        // The text is only checked here. An unreadable one and one with a forbidden character both
        // fail, but the second has a line of its own.
        bool readable = false;
        const bool clean = textHoldsOnlyXmlCharacters(target->file, attributes.encoding, readable);
        if (!readable) {
            failInclusion({{Error, kInclusionFailed}});
            return;
        }
        if (!clean) {
            failInclusion({{Error, "XInclude text holds a character that is not allowed in XML"},
                           {Error, kInclusionFailed}});
            return;
        }
        ++inclusionCount;
        pushMarkers(true);
        return;
    }
    ++inclusionCount;
    target->parser = std::make_unique<XmlDocumentParser>(target->file, url, selection);
    // Kept for the check above, which later inclusions inside this document run against it, and as
    // the base of their references.
    target->url = url;
    target->pointer = pointer;
    target->endsInclusion = true;
    sources.push_back(std::move(target));
    // Pushed after the document and so above it: the opening mark comes out before the document's
    // first event.
    pushMarkers(false);
}

void XmlSource::pushMarkers(bool withText) {
    // Where an inclusion stands, a mark that is no element and has no text, then for a text
    // inclusion its text node (whose text no element reads: the mark is the first child), and a
    // mark at its end.
    auto marks = std::make_unique<Source>();
    marks->queue.push(XmlEventType::Other, 0);
    if (withText) {
        marks->queue.push(XmlEventType::Text, 0);
        // The closing mark is not queued: pull makes it when this stretch is used up.
        marks->endsInclusion = true;
    }
    sources.push_back(std::move(marks));
}

// Turns the parser's final state into log lines. Both failNow and failInclusion may destroy the
// parser, so everything needed from it is taken before they run, and the caller must not use its
// source afterwards.
void XmlSource::documentFailed(const XmlDocumentParser& parser, bool mainDocument) {
    using State = XmlDocumentParser::State;
    const char* url = parser.url().c_str();
    if (parser.state() == State::TooLong) {
        failNow({{Error, formatted("XML markup at line %u in file %s is longer than the XML reader "
                                   "accepts (%llu bytes)",
                                   parser.failureLine(), url,
                                   static_cast<unsigned long long>(kMaxMarkupBytes))}});
        return;
    }
    if (parser.state() == State::ReadError) {
        failNow({{Error, formatted(kReadFailedText, url, parser.readError().c_str())}});
        return;
    }
    // A malformed included document is reported as a failed inclusion, without its place.
    if (!mainDocument) {
        failInclusion({{Error, kInclusionFailed}});
        return;
    }
    // Decides the wording: in a file of 500 bytes, a failure after all 500 were read is told as
    // the document ending, one after 300 as not well-formed.
    const bool atEnd = parser.bytesRead() >= fileBytes;
    const std::string inside = parser.failureElement().empty()
                                   ? std::string()
                                   : " inside <" + parser.failureElement() + ">";
    endDescription = std::string(atEnd ? "the document ends" : "the document is not well-formed") +
                     inside + " at line " + std::to_string(parser.failureLine());
    failNow({{Error, "Error opening file in xmlsource"}});
}

// For failures that settle the outcome: finish does not read the main document on. It destroys all
// sources, so callers return without touching them.
void XmlSource::failNow(std::vector<Line> lines) {
    failed = true;
    failureFinal = true;
    failure = std::move(lines);
    sources.clear();
}

// The first failure is kept. The main document stays on the stack and failureFinal stays unset,
// which lets finish read it on. The source of the inclusion may be gone afterwards.
void XmlSource::failInclusion(std::vector<Line> lines) {
    if (failed) return;
    failed = true;
    failure = std::move(lines);
    // Whether the document itself is well-formed decides what is told; it is read on by
    // finish.
    while (sources.size() > 1)
        sources.pop_back();
}

void XmlSource::drainMainDocument() {
    if (sources.empty() || !sources.front()->parser) return;
    Source& main = *sources.front();
    // Blocks are parsed and their events dropped, so no further inclusion is made.
    while (main.parser->parseNextBlock(main.queue)) {
    }
    // An error in the main document itself replaces the lines of the failed inclusion.
    if (main.parser->state() != XmlDocumentParser::State::Finished) {
        failed = false;
        documentFailed(*main.parser, true);
    }
    sources.clear();
}

// Steps to the next node at the present level. False means the parent's end, the end of the
// document or a failure. After a parent's end the next call goes on behind that parent. Nodes from
// before the call are no longer valid.
bool XmlSource::nextNode() {
    if (failed || ended) return false;
    const ResourceBarrier barrier;
    // An element neither entered nor expanded still has its content in the stream, which would
    // otherwise be taken for its siblings.
    if (currentOpen) skipOpenElement();
    tree.clear();
    current = expandedRoot = nullptr;
    XmlEvent event;
    const char* name = nullptr;
    const char* content = nullptr;
    if (!pull(event, name, content)) return false;
    if (event.type == XmlEventType::End) {
        --depth;
        return false;
    }
    // The node stands alone and carries no text: content is stored only by expand.
    current = tree.add(nullptr, kindOf(event.type), event.line);
    if (event.type == XmlEventType::Start) {
        ++depth;
        current->name = tree.copy(name, event.nameLength);
        currentOpen = true;
    }
    return true;
}

// Goes inside the current element, so that nextNode returns its first child. This is refused once
// the element has been expanded, as its content has then left the stream.
bool XmlSource::enter() {
    if (!current || current->kind != XmlNodeKind::Element || !currentOpen) return false;
    currentOpen = false;
    tree.clear();
    current = nullptr;
    return true;
}

void XmlSource::skipOpenElement() {
    // The open element is included in the depth: at depth 3 this is 2, a child moves the depth to
    // 4 and back to 3, and the element's own end stops the loop at 2. Inclusions on the way are
    // still made.
    const std::uint32_t outside = depth - 1;
    XmlEvent event;
    const char* name = nullptr;
    const char* content = nullptr;
    while (depth > outside && pull(event, name, content)) {
        if (event.type == XmlEventType::Start) ++depth;
        if (event.type == XmlEventType::End) --depth;
    }
    currentOpen = false;
}

// Reads the rest of the current element into the tree and returns it. Anything but an unread
// element is returned as it stands, so a second call does no harm.
XmlNode* XmlSource::expand() {
    if (!current || current->kind != XmlNodeKind::Element || !currentOpen) return current;
    const ResourceBarrier barrier;
    const std::uint32_t base = depth;
    XmlNode* parent = current;
    XmlEvent event;
    const char* name = nullptr;
    const char* content = nullptr;
    while (depth >= base && pull(event, name, content)) {
        if (event.type == XmlEventType::End) {
            --depth;
            // The element's own end makes this null, but it also takes the depth below the base,
            // so the loop stops before using it.
            parent = parent->parent;
            continue;
        }
        XmlNode* last = parent->last;
        const XmlNodeKind kind = kindOf(event.type);
        // A long text can come in several events. A piece that continues the last child is joined
        // to it, so readers find one node.
        if (event.continues && last && last->kind == kind && last->content) {
            tree.appendContent(last, content, event.contentLength);
        } else {
            XmlNode* node = tree.add(parent, kind, event.line);
            if (event.type == XmlEventType::Start) {
                node->name = tree.copy(name, event.nameLength);
                ++depth;
                parent = node;
            } else if (content) {
                node->content = tree.copy(content, event.contentLength);
                node->contentLength = event.contentLength;
            }
        }
        // Checked after each event, so the tree exceeds the limit by no more than what one event
        // adds.
        if (tree.bytes() > kMaxElementBytes) {
            failNow({{Error, formatted("Element <%s> at line %u in file %s is larger than the XML "
                                       "reader accepts (%llu bytes)",
                                       current->name, current->line, path.c_str(),
                                       static_cast<unsigned long long>(kMaxElementBytes))}});
            // The tree is kept, so the element is returned as far as it was read, and finish
            // reports the failure.
            break;
        }
    }
    if (ResourceBarrier::ranOutOfMemory()) throw std::bad_alloc();
    currentOpen = false;
    // Bounds the moves below: they do not leave the expanded element for a parent or a sibling.
    // They change only `current`, not the place in the stream.
    expandedRoot = current;
    return current;
}

bool XmlSource::moveToFirstChild() {
    if (!current || !current->children) return false;
    current = current->children;
    return true;
}

bool XmlSource::moveToParent() {
    if (!current || current == expandedRoot || !current->parent) return false;
    current = current->parent;
    return true;
}

bool XmlSource::moveToNextSibling() {
    if (!current || current == expandedRoot || !current->next) return false;
    current = current->next;
    return true;
}

// Reads the document to its end, so that errors after the last node used are found too, then logs
// the outcome. Further calls return the same result without logging.
bool XmlSource::finish() {
    if (finished) return !failed;
    finished = true;
    const ResourceBarrier barrier;
    // Everything left, inclusions made as they come.
    XmlEvent event;
    const char* name = nullptr;
    const char* content = nullptr;
    while (pull(event, name, content)) {
    }
    // Only a failed inclusion leaves the main document unjudged. Whether it is well-formed decides
    // which lines are logged.
    if (failed && !failureFinal) drainMainDocument();
    tree.clear();
    current = expandedRoot = nullptr;
    if (failed) {
        for (const Line& line : failure)
            logMessage(line.level, kLogCategory, "%s", line.text.c_str());
    } else if (inclusionCount > 0 && inclusionLine == InclusionLine::Logged) {
        logMessage(Info, kLogCategory, "Did XInclude inclusions");
    }
    return !failed;
}

std::uint64_t XmlSource::documentBytes() const {
    // The budget is missing when the file did not open. Included bytes grow as inclusions are
    // admitted, so the sum can rise during reading.
    return fileBytes + (budget ? budget->includedBytes() : 0);
}

} // namespace qz
