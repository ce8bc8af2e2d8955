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
#include <string>

namespace qz {

namespace {

// Whether this thread's loads are barred, and the loader that all others go to.
thread_local bool tBarred = false;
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

xmlParserInputPtr barringLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (!tBarred) {
        const xmlExternalEntityLoader chained = gChainedLoader.load(std::memory_order_acquire);
        return chained ? chained(url, id, context) : nullptr;
    }
    xmlParserInputPtr input = xmlNoNetExternalEntityLoader(url, id, context);
    const char* opened = input && input->filename ? input->filename : url;
    if (input && opened && isCompressedFile(opened)) {
        xmlFreeInputStream(input);
        return nullptr;
    }
    return input;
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

std::FILE* openLocalFile(const char* name) {
    std::string path = name;
    if (strncasecmp(name, "file://localhost/", 17) == 0)
        path.erase(0, 16);
    else if (strncasecmp(name, "file:///", 8) == 0)
        path.erase(0, 7);
    std::FILE* file = nullptr;
    if (char* unescaped = xmlURIUnescapeString(path.c_str(), 0, nullptr)) {
        file = std::fopen(unescaped, "rb");
        xmlFree(unescaped);
    }
    return file ? file : std::fopen(path.c_str(), "rb");
}

bool isCompressedFile(const char* name) {
    std::FILE* file = openLocalFile(name);
    if (!file) return false;
    unsigned char head[13];
    const std::size_t length = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return isCompressedStart(head, length);
}

} // namespace qz
