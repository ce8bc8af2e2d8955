#include "PlyReader.h"

#include "PlyBody.h"
#include "PlyHeader.h"
#include "PlyRows.h"

#include <limits>

namespace qzpc {

namespace {

// Refuses at once a header whose counts the rest of the file cannot hold, taking every entry
// for one byte at least. Beyond that no count is believed before the body delivers the entries.
void checkCountsFit(const PlyHeader& header, std::uint64_t bodyBytes, const std::string& path) {
    std::uint64_t left = bodyBytes;
    for (const PlyElement& e : header.elements) {
        if (e.count > left)
            throw PlyError(path + ": element " + plyExcerpt(header.name(e)) + " announces " +
                           std::to_string(e.count) + " entries, more than the file can hold");
        left -= e.count;
    }
}

} // namespace

PlyVertices readPly(const std::string& path) {
    PlyInput input(path);
    const PlyHeader header = readPlyHeader(input);
    checkCountsFit(header, input.remaining(), path);

    // The vertices over their rows, which the body fills.
    const PlyElement& vertex = header.elements[header.vertex];
    if (vertex.count > std::numeric_limits<std::size_t>::max())
        throw PlyError(path + ": " + std::to_string(vertex.count) + " vertices are too many");
    const std::size_t rowBytes = plyVertexRowBytes(header);
    std::shared_ptr<PlyRows> rows;
    if (rowBytes > 0) rows = std::make_shared<PlyRows>(rowBytes);
    PlyVertices vertices(header, rows);
    readPlyBody(input, header, rows.get());
    return vertices;
}

} // namespace qzpc
