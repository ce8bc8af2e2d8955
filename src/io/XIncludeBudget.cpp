#include "io/XIncludeBudget.h"

#include "io/XmlResourceBarrier.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xinclude.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlmemory.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qz {

namespace {

constexpr std::uint64_t kIncludeGrowthFactor = 8;
constexpr std::uint64_t kIncludeAllowance = std::uint64_t(1) << 12;
constexpr std::uint64_t kTextBytesPerNode = 64;
constexpr int kMaxIncludeDepth = 64;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

struct IncludeReference {
    std::string url; // without fragment
    bool text = false;
    std::string encoding; // of a text; empty for the default, UTF-8
};

struct DocumentSummary {
    std::uint64_t nodes = 0;
    std::uint64_t localIncludes = 0;
    std::vector<IncludeReference> references;
    // Every text inclusion, the document itself as a text included.
    std::vector<IncludeReference> texts;
};

// libxml2's strings and documents, freed however the walk ends (memory may run out in it).
struct XmlStringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
struct XmlDocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentFree>;

std::string textOf(const XmlString& text) {
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

bool isIncludeElement(const xmlNode* node) {
    if (!node->ns || !node->ns->href || !node->name) return false;
    const char* ns = reinterpret_cast<const char*>(node->ns->href);
    return (std::strcmp(ns, reinterpret_cast<const char*>(XINCLUDE_NS)) == 0 ||
            std::strcmp(ns, reinterpret_cast<const char*>(XINCLUDE_OLD_NS)) == 0) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), "include") == 0;
}

// An attribute of an include element, with or without the XInclude namespace.
std::string includeAttribute(xmlNode* node, const char* name, bool& present) {
    const xmlChar* attribute = reinterpret_cast<const xmlChar*>(name);
    XmlString value(xmlGetNsProp(node, attribute, node->ns->href));
    if (!value) value.reset(xmlGetNoNsProp(node, attribute));
    present = value != nullptr;
    return textOf(value);
}

// The absolute URL of an inclusion, resolved the way XInclude resolves it; empty when it cannot
// be resolved (XInclude then fails too).
std::string resolveInclude(xmlDoc* document, xmlNode* node, const std::string& href) {
    const XmlString base(xmlNodeGetBase(document, node));
    const xmlChar* from = base ? base.get() : document->URL;
    const xmlChar* reference = reinterpret_cast<const xmlChar*>(href.c_str());
    XmlString url(xmlBuildURI(reference, from));
    if (!url) {
        const XmlString escapedBase(from ? xmlURIEscape(from) : nullptr);
        const XmlString escapedReference(xmlURIEscape(reference));
        if (escapedReference) url.reset(xmlBuildURI(escapedReference.get(), escapedBase.get()));
    }
    std::string result = textOf(url);
    const std::size_t fragment = result.find('#');
    if (fragment != std::string::npos) result.erase(fragment);
    return result;
}

// Counts the document's nodes (attributes as two: the attribute and its text) and lists its
// inclusions. The walk descends into elements only.
DocumentSummary summarize(xmlDoc* document) {
    DocumentSummary summary;
    xmlNode* const top = reinterpret_cast<xmlNode*>(document);
    xmlNode* node = document->children;
    while (node) {
        ++summary.nodes;
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
                summary.nodes += 2;
            if (isIncludeElement(node)) {
                bool hasHref = false;
                bool hasParse = false;
                const std::string href = includeAttribute(node, "href", hasHref);
                const std::string parse = includeAttribute(node, "parse", hasParse);
                IncludeReference reference;
                if (!href.empty() && href[0] != '#')
                    reference.url = resolveInclude(document, node, href);
                reference.text = hasParse && parse == "text";
                if (reference.text) {
                    bool hasEncoding = false;
                    reference.encoding = includeAttribute(node, "encoding", hasEncoding);
                    IncludeReference text = reference;
                    if (href.empty() && document->URL)
                        text.url = reinterpret_cast<const char*>(document->URL);
                    if (!text.url.empty()) summary.texts.push_back(text);
                }
                // A reference to the document itself copies part of it, unexpanded.
                const bool local = href.empty() || href[0] == '#' ||
                                   (!reference.text && document->URL &&
                                    reference.url == reinterpret_cast<const char*>(document->URL));
                if (local)
                    ++summary.localIncludes;
                else if (!reference.url.empty())
                    summary.references.push_back(reference);
            }
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == top) node = nullptr;
        }
        if (node) node = node->next;
    }
    return summary;
}

// The size of the local file named by a URL; 0 when there is none.
std::uint64_t localFileSize(const std::string& url) {
    RegularFile file;
    return openLocalFile(url.c_str(), file) ? file.size() : 0;
}

// libxml2 (2.9) reports a text inclusion that holds a character which is not an XML character,
// but loses the text node and the input that it has read so far. Such texts are found before
// XInclude runs: read through libxml2's own input buffer, converted from the inclusion's
// encoding, and checked character by character, stopping at the first bad one. Texts that
// libxml2 refuses for other reasons (an unknown encoding, no such local file, a compressed file
// or one that is not a regular file, which the loader bars) are left to it: those it refuses
// without a leak.
bool holdsOnlyXmlCharacters(const IncludeReference& text) {
    xmlCharEncoding encoding = XML_CHAR_ENCODING_UTF8;
    if (!text.encoding.empty()) {
        encoding = xmlParseCharEncoding(text.encoding.c_str());
        if (encoding == XML_CHAR_ENCODING_ERROR) return true;
    }
    if (localResourceKind(text.url.c_str()) != PathKind::Regular) return true;
    if (isCompressedFile(text.url.c_str())) return true;
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateFilename(text.url.c_str(), encoding);
    if (!input) return true;

    bool clean = true;
    bool more = true;
    while (clean && more) {
        more = xmlParserInputBufferRead(input, 4096) > 0;
        const xmlChar* content = xmlBufContent(input->buffer);
        const int length = static_cast<int>(xmlBufUse(input->buffer));
        int at = 0;
        while (at < length) {
            int size = length - at;
            const int c = xmlGetUTF8Char(content + at, &size);
            // A character cut by the end of what was read so far is read again with the rest.
            if (c < 0 && more && length - at < 4) break;
            if (c < 0 || !IS_CHAR(c)) {
                clean = false;
                break;
            }
            at += size;
        }
        xmlBufShrink(input->buffer, static_cast<std::size_t>(at));
    }
    xmlFreeParserInputBuffer(input);
    return clean;
}

class IncludeBudget {
public:
    // The verdict of judgeInclusions.
    IncludeVerdict judge(xmlDoc* document) {
        const DocumentSummary summary = summarize(document);
        if (summary.references.empty() && summary.localIncludes == 0)
            return IncludeVerdict::Accepted;
        distinctWeight = summary.nodes;
        if (document->URL) inProgress.insert(reinterpret_cast<const char*>(document->URL));
        const std::uint64_t expanded = weightOf(summary, 0);
        if (invalidText) return IncludeVerdict::InvalidText;
        if (refused) return IncludeVerdict::OutOfProportion;
        return expanded <= saturatingAdd(saturatingMultiply(kIncludeGrowthFactor, distinctWeight),
                                         kIncludeAllowance)
                   ? IncludeVerdict::Accepted
                   : IncludeVerdict::OutOfProportion;
    }

private:
    std::uint64_t weightOf(const DocumentSummary& summary, int depth) {
        for (const IncludeReference& text : summary.texts) {
            if (invalidText || !checkedTexts.insert(text.url + '\n' + text.encoding).second)
                continue;
            invalidText = !holdsOnlyXmlCharacters(text);
        }
        std::uint64_t weight =
            saturatingAdd(summary.nodes, saturatingMultiply(summary.localIncludes, summary.nodes));
        for (const IncludeReference& reference : summary.references)
            weight = saturatingAdd(weight, weightOf(reference, depth));
        return weight;
    }

    std::uint64_t weightOf(const IncludeReference& reference, int depth) {
        if (reference.text) {
            auto known = textWeights.find(reference.url);
            if (known != textWeights.end()) return known->second;
            const std::uint64_t weight = 1 + localFileSize(reference.url) / kTextBytesPerNode;
            textWeights[reference.url] = weight;
            distinctWeight = saturatingAdd(distinctWeight, weight);
            return weight;
        }
        auto known = documentWeights.find(reference.url);
        if (known != documentWeights.end()) return known->second;
        // Documents that include each other are refused, like nesting beyond any real use.
        if (inProgress.count(reference.url) || depth >= kMaxIncludeDepth) {
            refused = true;
            return 0;
        }
        std::uint64_t weight = 0;
        if (XmlDocument included{xmlReadFile(reference.url.c_str(), nullptr, XML_PARSE_NONET)}) {
            const DocumentSummary summary = summarize(included.get());
            included.reset();
            distinctWeight = saturatingAdd(distinctWeight, summary.nodes);
            inProgress.insert(reference.url);
            weight = weightOf(summary, depth + 1);
            inProgress.erase(reference.url);
        }
        documentWeights[reference.url] = weight;
        return weight;
    }

    std::map<std::string, std::uint64_t> documentWeights;
    std::map<std::string, std::uint64_t> textWeights;
    std::set<std::string> inProgress;
    std::set<std::string> checkedTexts;
    std::uint64_t distinctWeight = 0;
    bool refused = false;
    bool invalidText = false;
};

} // namespace

IncludeVerdict judgeInclusions(xmlDoc* document) { return IncludeBudget().judge(document); }

} // namespace qz
