#pragma once

#include <cstdio>

namespace qz {

// Network and decompression barrier. libxml2 honours XML_PARSE_NONET for the document and for
// XML inclusions, but loads text inclusions through a parser context of its own that does not
// carry the option, and it silently decompresses gzip and xz files. While a ResourceBarrier
// lives (an XmlSource opening its file), every external resource that this thread loads goes
// through a loader that refuses network URLs and compressed files; other threads and other
// times are passed to the loader found at installation, unchanged.
class ResourceBarrier {
public:
    // Installs the loader on first use and bars this thread's loads until destruction.
    ResourceBarrier();
    ~ResourceBarrier();
    ResourceBarrier(const ResourceBarrier&) = delete;
    ResourceBarrier& operator=(const ResourceBarrier&) = delete;

private:
    bool previous;
};

// Opens the local file that libxml2 reads for a URL or file name: a "file://localhost/" or
// "file:///" prefix dropped, the unescaped name tried before the name as written. Null when
// there is none.
std::FILE* openLocalFile(const char* name);

// Whether the local file named by a URL or file name starts like a stream that libxml2
// decompresses (gzip, xz or raw lzma).
bool isCompressedFile(const char* name);

} // namespace qz
