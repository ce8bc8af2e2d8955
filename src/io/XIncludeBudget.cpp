#include "io/XIncludeBudget.h"

#include "io/ByteSource.h"
#include "support/SaturatingArithmetic.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlmemory.h>

#include <cctype>
#include <memory>
#include <new>

namespace qz {

namespace {

struct XmlStringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

std::string textOf(const XmlString& text) {
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

// libxml2 reads a text inclusion's bytes through a callback on the file the reader opened.
int readFromFile(void* context, char* buffer, int length) {
    const std::int64_t got =
        static_cast<ByteSource*>(context)->read(buffer, static_cast<std::size_t>(length));
    return got < 0 ? -1 : static_cast<int>(got);
}

int closeNothing(void*) { return 0; }

} // namespace

InclusionBudget::InclusionBudget(const std::string& url, std::uint64_t documentBytes)
    : document(documentBytes), distinct(documentBytes), streamed(documentBytes) {
    files[url] = documentBytes;
}

bool InclusionBudget::admit(const std::string& url, std::uint64_t bytes) {
    if (files.emplace(url, bytes).second) distinct = saturatingAdd(distinct, bytes);
    streamed = saturatingAdd(streamed, bytes);
    return streamed <= saturatingBound(kIncludeGrowthFactor, distinct, kIncludeAllowance);
}

namespace {

// "scheme:" with a scheme of two characters or more (a drive letter is no scheme).
bool hasScheme(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool isAbsolutePath(const std::string& text) {
    return !text.empty() &&
           (text[0] == '/' || text[0] == '\\' || (text.size() > 1 && text[1] == ':'));
}

} // namespace

std::string resolveInclusion(const std::string& href, const std::string& base) {
    // A relative reference from a document named by a file path (not a URL): the path's folder,
    // whatever its separators, then the reference.
    if (!hasScheme(href) && !hasScheme(base) && href.find('#') == std::string::npos) {
        if (isAbsolutePath(href)) return href;
        const std::size_t folder = base.find_last_of("/\\");
        return (folder == std::string::npos ? std::string() : base.substr(0, folder + 1)) + href;
    }
    const xmlChar* from = reinterpret_cast<const xmlChar*>(base.c_str());
    const xmlChar* reference = reinterpret_cast<const xmlChar*>(href.c_str());
    XmlString url(xmlBuildURI(reference, from));
    if (!url) {
        const XmlString escapedBase(xmlURIEscape(from));
        const XmlString escapedReference(xmlURIEscape(reference));
        if (escapedReference) url.reset(xmlBuildURI(escapedReference.get(), escapedBase.get()));
    }
    std::string result = textOf(url);
    const std::size_t fragment = result.find('#');
    if (fragment != std::string::npos) result.erase(fragment);
    return result;
}

bool textHoldsOnlyXmlCharacters(ByteSource& file, const std::string& encodingName, bool& readable) {
    readable = false;
    // The encodings XInclude knows by name (those of libxml2's own list).
    xmlCharEncoding encoding = XML_CHAR_ENCODING_UTF8;
    if (!encodingName.empty()) {
        encoding = xmlParseCharEncoding(encodingName.c_str());
        if (encoding == XML_CHAR_ENCODING_ERROR) return false;
    }
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(readFromFile, closeNothing, &file, encoding);
    if (!input) throw std::bad_alloc();

    bool clean = true;
    bool more = true;
    while (clean && more) {
        const int got = xmlParserInputBufferRead(input, 4096);
        if (got < 0) {
            clean = false;
            break;
        }
        more = got > 0;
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
    readable = true;
    return clean;
}

} // namespace qz
