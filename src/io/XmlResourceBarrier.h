#pragma once

#include "io/ByteSource.h"
#include "io/RegularFile.h"

#include <string>

namespace qz {

// Network and decompression barrier. libxml2 honours XML_PARSE_NONET for the document and for
// XML inclusions, but loads text inclusions through a parser context of its own that does not
// carry the option, and it silently decompresses gzip and xz files; it also opens FIFOs,
// devices and standard input ("-"), which can keep it waiting for ever. While a ResourceBarrier
// lives (an XmlSource opening its file), every external resource that this thread loads (the
// document itself, every inclusion) goes through a loader that refuses network URLs,
// compressed files, standard input and local names of anything but a regular file; other
// threads and other times are passed to the loader found at installation, unchanged.
class ResourceBarrier {
public:
    // Installs the loader on first use and bars this thread's loads until destruction.
    ResourceBarrier();
    ~ResourceBarrier();
    ResourceBarrier(const ResourceBarrier&) = delete;
    ResourceBarrier& operator=(const ResourceBarrier&) = delete;

    // Whether a load on this thread failed for want of memory since the last call.
    static bool ranOutOfMemory();

private:
    bool previous;
};

// What libxml2 would open for a URL or file name: the first of the names it tries (the name as
// written, then unescaped, a "file:" prefix dropped) that exists; `path` receives that name.
PathKind localResourceKind(const char* name, std::string* path = nullptr);

// Whether the local file named by a URL or file name starts like a stream that libxml2
// decompresses (gzip, xz or raw lzma).
bool isCompressedFile(const char* name);

// The same for the bytes of an open file from where it stands; reads up to 13 of them and
// leaves the file where that reading ends.
bool startsCompressed(ByteSource& file);

} // namespace qz
