#include "io/XmlResourceBarrier.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlmemory.h>

#include <strings.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qz {

namespace {

// Whether this thread's loads are barred, whether a barred load ran out of memory, and the
// loader that all others go to.
thread_local bool tBarred = false;
thread_local bool tOutOfMemory = false;
std::atomic<xmlExternalEntityLoader> gChainedLoader{nullptr};

// True for the starts of the streams that libxml2 decompresses: gzip, xz and raw lzma (whose
// header is a properties byte, a dictionary size of 2^n or 2^n + 2^(n-1), and a size that is
// unknown or at most 2^38).
bool isCompressedStart(const unsigned char* head, std::size_t length) {
    if (length >= 2 && head[0] == 0x1F && head[1] == 0x8B) return true;
    static const unsigned char kXzMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (length >= 6 && std::memcmp(head, kXzMagic, 6) == 0) return true;
    if (length < 13 || head[0] > 224) return false;
    std::uint32_t dictionary = 0;
    for (int i = 4; i >= 1; --i)
        dictionary = (dictionary << 8) | head[i];
    if (dictionary != 0xFFFFFFFFu) {
        std::uint32_t d = dictionary - 1;
        d |= d >> 2;
        d |= d >> 3;
        d |= d >> 4;
        d |= d >> 8;
        d |= d >> 16;
        ++d;
        if (d != dictionary || dictionary == 0) return false;
    }
    std::uint64_t size = 0;
    for (int i = 12; i >= 5; --i)
        size = (size << 8) | head[i];
    return size == ~std::uint64_t(0) || size <= (std::uint64_t(1) << 38);
}

// The names that libxml2's file input tries for a URL or file name, in its order: the name as
// written, then unescaped; each without a "file://localhost/", "file:///" or "file:/" prefix.
std::vector<std::string> localNames(const char* name) {
    auto withoutScheme = [](std::string path) {
        if (strncasecmp(path.c_str(), "file://localhost/", 17) == 0)
            path.erase(0, 16);
        else if (strncasecmp(path.c_str(), "file:///", 8) == 0)
            path.erase(0, 7);
        else if (strncasecmp(path.c_str(), "file:/", 6) == 0)
            path.erase(0, 5);
        return path;
    };
    std::vector<std::string> names{withoutScheme(name)};
    const std::unique_ptr<char, void (*)(char*)> unescaped(xmlURIUnescapeString(name, 0, nullptr),
                                                           [](char* text) { xmlFree(text); });
    if (unescaped) names.push_back(withoutScheme(unescaped.get()));
    return names;
}

xmlParserInputPtr barredLoad(const char* url, const char* id, xmlParserCtxtPtr context) {
    // Standard input ("-") and what is not a regular file are never opened: either may wait
    // for ever.
    if (url && (std::strcmp(url, "-") == 0 || localResourceKind(url) == PathKind::Other))
        return nullptr;
    xmlParserInputPtr input = xmlNoNetExternalEntityLoader(url, id, context);
    if (!input) return nullptr;
    const char* opened = input->filename ? input->filename : url;
    bool compressed = false;
    try {
        compressed = opened && isCompressedFile(opened);
    } catch (...) {
        xmlFreeInputStream(input);
        throw;
    }
    if (compressed) {
        xmlFreeInputStream(input);
        return nullptr;
    }
    return input;
}

xmlParserInputPtr barringLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (!tBarred) {
        const xmlExternalEntityLoader chained = gChainedLoader.load(std::memory_order_acquire);
        return chained ? chained(url, id, context) : nullptr;
    }
    // Nothing may unwind through libxml2: running out of memory here fails the load, and is
    // noted for the XmlSource to report.
    try {
        return barredLoad(url, id, context);
    } catch (const std::bad_alloc&) {
        tOutOfMemory = true;
        return nullptr;
    }
}

// Installed once; when the library is unloaded the previous loader comes back, unless someone
// has installed another one since.
struct BarringLoaderInstallation {
    BarringLoaderInstallation() {
        gChainedLoader.store(xmlGetExternalEntityLoader(), std::memory_order_release);
        xmlSetExternalEntityLoader(barringLoader);
    }
    ~BarringLoaderInstallation() {
        if (xmlGetExternalEntityLoader() == barringLoader)
            xmlSetExternalEntityLoader(gChainedLoader.load(std::memory_order_acquire));
    }
};

} // namespace

ResourceBarrier::ResourceBarrier() : previous(tBarred) {
    static BarringLoaderInstallation installation;
    tBarred = true;
}

ResourceBarrier::~ResourceBarrier() { tBarred = previous; }

bool ResourceBarrier::ranOutOfMemory() {
    const bool ran = tOutOfMemory;
    tOutOfMemory = false;
    return ran;
}

PathKind localResourceKind(const char* name, std::string* path) {
    for (const std::string& candidate : localNames(name)) {
        const PathKind kind = pathKind(candidate);
        if (kind == PathKind::Missing) continue;
        if (path) *path = candidate;
        return kind;
    }
    return PathKind::Missing;
}

namespace {

// Opens the local file that libxml2 reads for a URL or file name; false when there is none or
// it is not a regular file.
bool openLocalFile(const char* name, RegularFile& file) {
    std::string path;
    return localResourceKind(name, &path) == PathKind::Regular && file.open(path);
}

} // namespace

bool isCompressedFile(const char* name) {
    RegularFile file;
    return openLocalFile(name, file) && startsCompressed(file);
}

bool startsCompressed(ByteSource& file) {
    unsigned char head[13];
    std::size_t length = 0;
    while (length < sizeof head) {
        const std::int64_t got = file.read(head + length, sizeof head - length);
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    return isCompressedStart(head, length);
}

} // namespace qz
