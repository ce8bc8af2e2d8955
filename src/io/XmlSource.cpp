#include "io/XmlSource.h"

#include "io/XIncludeBudget.h"
#include "io/XmlResourceBarrier.h"
#include "support/MessageLog.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xinclude.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qz {

namespace {

// The length of a libxml2 string; 0 for none.
std::uint64_t lengthOf(const xmlChar* text) {
    return text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
}

// The size of the tree written out as text: every element with its tags and attributes, the
// content of every text, comment and other node; an entity reference as its name (it shares
// the entity's text, and entities are not substituted).
std::uint64_t textBytes(xmlDoc* document) {
    std::uint64_t bytes = 0;
    xmlNode* const top = reinterpret_cast<xmlNode*>(document);
    xmlNode* node = document->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            bytes += 2 * lengthOf(node->name) + 5;
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                bytes += lengthOf(attribute->name) + 4;
                for (xmlNode* text = attribute->children; text; text = text->next)
                    if (text->type == XML_TEXT_NODE) bytes += lengthOf(text->content);
            }
            if (node->children) {
                node = node->children;
                continue;
            }
        } else if (node->type == XML_ENTITY_REF_NODE) {
            bytes += lengthOf(node->name) + 2;
        } else {
            bytes += lengthOf(node->content) + lengthOf(node->name);
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == top) node = nullptr;
        }
        if (node) node = node->next;
    }
    return bytes;
}

} // namespace

XmlSource::XmlSource(const std::string& path) {
    const ResourceBarrier barrier;
    // A document made so far goes with the exception: the destructor does not run for it.
    try {
        open(path);
    } catch (...) {
        if (document) xmlFreeDoc(document);
        throw;
    }
}

void XmlSource::open(const std::string& path) {
    // Memory that ran out inside libxml2's calls back into the library ends the load as
    // anywhere else.
    auto failIfOutOfMemory = [] {
        if (ResourceBarrier::ranOutOfMemory()) throw std::bad_alloc();
    };
    ResourceBarrier::ranOutOfMemory();

    // Only a regular file: anything else (a FIFO, a device, a directory) may keep the parser
    // waiting, and fails like a file that does not open. The loader checks every inclusion
    // the same way.
    if (localResourceKind(path.c_str()) == PathKind::Other) {
        logMessage(Error, kLogCategory, "Error opening file in xmlsource");
        return;
    }

    // Parse with the libxml2 defaults (no entity substitution, no DTD loading, blank text
    // nodes kept), and no network access.
    document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    failIfOutOfMemory();
    if (!document) {
        logMessage(Error, kLogCategory, "Error opening file in xmlsource");
        return;
    }

    // Process XInclude, after making sure the inclusions stay in proportion.
    const IncludeVerdict verdict = judgeInclusions(document);
    failIfOutOfMemory();
    if (verdict != IncludeVerdict::Accepted) {
        if (verdict == IncludeVerdict::InvalidText)
            logMessage(Error, kLogCategory,
                       "XInclude text holds a character that is not allowed in XML");
        else
            logMessage(Error, kLogCategory,
                       "XInclude inclusions nest too deep, include each other or grow the "
                       "document out of proportion");
        logMessage(Error, kLogCategory, "XInclude processing failed");
        return;
    }
    const int inclusions = xmlXIncludeProcessFlags(document, XML_PARSE_NONET);
    failIfOutOfMemory();
    if (inclusions < 0) {
        logMessage(Error, kLogCategory, "XInclude processing failed");
        return;
    }
    if (inclusions > 0) logMessage(Info, kLogCategory, "Did XInclude inclusions");

    // The document's size: the file's, or with inclusions that of the tree they made.
    RegularFile file;
    if (openLocalFile(path.c_str(), file)) parsedBytes = file.size();
    if (inclusions > 0) parsedBytes = std::max(parsedBytes, textBytes(document));

    current = xmlDocGetRootElement(document);
    if (!current) {
        logMessage(Error, kLogCategory, "No document root xmlsource");
        return;
    }
    ok = true;
}

XmlSource::~XmlSource() {
    if (document) xmlFreeDoc(document);
}

bool XmlSource::moveToFirstChild() {
    if (!current || !current->children) return false;
    current = current->children;
    return true;
}

bool XmlSource::moveToParent() {
    if (!current || !current->parent) return false;
    current = current->parent;
    return true;
}

bool XmlSource::moveToNextSibling() {
    if (!current || !current->next) return false;
    current = current->next;
    return true;
}

} // namespace qz
