/*
 * Writes records as the vertices of a PLY file, in ASCII or binary. It goes through the records
 * twice, because the vertex count in the header and the range of the colour channel must be known
 * before the first vertex is written. Both passes leave out the same records, so the announced
 * count matches the body. Output gathers in one string that is handed to a staged file in large
 * pieces, and the commit comes last.
 */
#include "PlyWriter.h"

#include "ColourMap.h"
#include "CommandLine.h"

#include "writer/BinaryRecords.h"
#include "writer/StagedFile.h"

#include <cstdint>

namespace qzpc {

namespace {

// Tested after each whole vertex, so the buffer can pass this size by part of one vertex.
constexpr std::size_t kFlushAt = 1 << 20;

// The names of the value properties, checked against the values the records hold.
std::vector<std::string> valueNames(const PlyWriteOptions& options, std::uint32_t valueCount) {
    // An empty list asks for made-up names: three values become value_0, value_1 and value_2.
    if (options.valueNames.empty()) {
        std::vector<std::string> names;
        for (std::uint32_t k = 0; k < valueCount; ++k)
            names.push_back("value_" + std::to_string(k));
        return names;
    }
    if (options.valueNames.size() != valueCount)
        throw Failure("--value-names gives " + counted(options.valueNames.size(), "name") +
                      ", the samples hold " + counted(valueCount, "value"));
    return options.valueNames;
}

// The header is text in both formats. The order of its properties has to be the order in which
// writePly() appends a vertex: position and normal, then values, then colour.
std::string plyHeader(bool ascii, std::size_t vertices, const std::vector<std::string>& names,
                      bool coloured) {
    std::string h = "ply\nformat ";
    h += ascii ? "ascii 1.0\n" : "binary_little_endian 1.0\n";
    h += "element vertex " + std::to_string(vertices) + "\n";
    for (const std::string_view name : kPlyGeometryProperties)
        h += "property float " + std::string(name) + "\n";
    for (const std::string& name : names)
        h += "property float " + name + "\n";
    if (coloured)
        for (const std::string_view name : kPlyColourProperties)
            h += "property uchar " + std::string(name) + "\n";
    return h + "end_header\n";
}

// Each float as text that reads back to the same bits and a space, or as its four
// little-endian bytes.
void appendFloats(std::string& out, const float* values, std::size_t count, bool ascii) {
    if (ascii) {
        for (std::size_t i = 0; i < count; ++i) {
            out += formatExact(values[i]);
            out += ' ';
        }
        return;
    }
    if (count == 0) return;
    const std::size_t at = out.size();
    // The string grows first and the floats are encoded in place: three floats after 100 bytes
    // fill bytes 100 to 111.
    out.resize(at + 4 * count);
    qz::encodeBinaryFloats(&out[at], values, count);
}

void appendColour(std::string& out, Rgb c, bool ascii) {
    if (!ascii) {
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
        return;
    }
    // std::to_string writes the channel as a decimal number, where appending it directly would add
    // a single character.
    out += std::to_string(c.r) + ' ' + std::to_string(c.g) + ' ' + std::to_string(c.b) + ' ';
}

// An ASCII line ends its last number with a line end instead of a space.
void endVertex(std::string& out, bool ascii) {
    // This relies on each ASCII append leaving a space at the end; the position is always written,
    // so `out` is not empty.
    if (ascii) out.back() = '\n';
}

} // namespace

std::size_t writePly(CloudRecords& records, const std::string& path,
                     const PlyWriteOptions& options) {
    // Steps: the vertices and names, the colour channel's range, the header, the vertices.
    const std::uint32_t n = records.headerValueCount();
    const std::vector<std::string> names = valueNames(options, n);
    // Channels count from 0, so with 3 values 2 is the last. The check must come before the loop
    // below, which uses the channel as an index.
    if (options.colourBy && *options.colourBy >= n)
        throw Failure("--color-by " + std::to_string(*options.colourBy) + ": the samples hold " +
                      counted(n, "value"));
    std::size_t vertices = 0;
    ValueRange range;
    for (std::size_t i = 0; i < records.count(); ++i) {
        // Every vertex of a PLY element has the same properties, so a record with another number
        // of values is left out and the returned count can be below records.count().
        if (records.valueCount(i) != n) continue;
        ++vertices;
        if (options.colourBy) range.add(records.record(i).values[*options.colourBy]);
    }

    qz::StagedFile file;
    auto fail = [&] { throw Failure("cannot write " + path + " (" + file.error() + ")"); };
    // Opened only after the options are checked and the records counted, so a failure there never
    // touches the output.
    if (!file.open(path)) fail();
    std::string out = plyHeader(options.ascii, vertices, names, options.colourBy.has_value());
    for (std::size_t i = 0; i < records.count(); ++i) {
        // The same test as in the counting pass; if they differed, the header would announce a
        // wrong number of vertices.
        if (records.valueCount(i) != n) continue;
        const qz::FileRecord r = records.record(i);
        appendFloats(out, r.position, 3, options.ascii);
        appendFloats(out, r.normal, 3, options.ascii);
        appendFloats(out, r.values, n, options.ascii);
        if (options.colourBy)
            appendColour(out, mappedColour(range, r.values[*options.colourBy]), options.ascii);
        endVertex(out, options.ascii);
        if (out.size() >= kFlushAt) {
            if (!file.write(out.data(), out.size())) fail();
            // Clearing usually keeps the string's memory, so later pieces seldom allocate.
            out.clear();
        }
    }
    // Writes what is left since the last flush. The commit is tried only if that write succeeds,
    // so a failed write never reaches it.
    if (!file.write(out.data(), out.size()) || !file.commit()) fail();
    return vertices;
}

} // namespace qzpc
