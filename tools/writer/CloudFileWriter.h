#pragma once

// Writes point cloud files of both encodings from a header and a list of float-array samples,
// through the writer library's encoder (src/writer/CloudEncoding.h) and its staged files: a
// file appears under its name only once complete. Every header and record field can be set, so
// that broken files are as easy to make as well-formed ones; xmlProblems tells what the XML
// encoding could not carry unchanged.

#include "writer/CloudEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzwrite {

// A variable definition as it is written (a float one unless told otherwise).
using Variable = qz::FileVariable;

// The encoder's header content (a well-formed float-array file's unless changed), with the
// three counts derived from the cloud unless given.
struct Header : qz::FileHeaderContent {
    std::optional<std::uint32_t> pointCount;    // default: the number of samples
    std::optional<std::uint32_t> pointSize;     // default: 32 + 4 x the "values" count
    std::optional<std::uint32_t> variableCount; // default: the number of variables
};

struct Sample {
    float position[3] = {0, 0, 0};
    std::uint32_t index = 0;
    float normal[3] = {0, 0, 1};
    std::optional<std::uint32_t> size; // default: values.size()
    std::vector<float> values;
};

struct Cloud {
    Header header;
    std::vector<Sample> samples;
};

// A well-formed float-array cloud with no samples yet.
Cloud makeFloatArrayCloud(std::uint32_t valueCount);

// The "values" count of the header's first "values" variable, or 0.
std::uint32_t valuesCount(const Header& header);

// The size of one float-array record with `valueCount` values: 32 + 4 x valueCount.
std::uint32_t floatArrayRecordSize(std::uint32_t valueCount);

// Binary encoding: 176-byte header + 40 per variable, then the records, little-endian.
std::vector<std::uint8_t> encodeBinary(const Cloud& cloud);

// XML encoding: a root "pointcloud" with "header" and "body". Floats are written so that they
// read back to the same bits (infinities as numbers beyond the float range); "&", "<" and ">"
// in texts are escaped; the sample element is named after the header's type.
std::string encodeXml(const Cloud& cloud);

// What encodeXml cannot carry so that the XML reader gets the same cloud back, one line each:
// a type that is no element name, texts of more than 31 characters or with characters other
// than printable ASCII, variable names that are not one word, NaN values. Empty when the XML
// file reads back to the same cloud.
std::vector<std::string> xmlProblems(const Cloud& cloud);

// Writes the bytes as they are; throws std::runtime_error when the file cannot be written.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);

// Writes the encoding that the path's extension names (".xml" or binary, as the loader reads it),
// the same bytes as encodeXml or encodeBinary, streamed through the writer library's writer;
// throws std::runtime_error when the file cannot be written.
void writeCloud(const std::string& path, const Cloud& cloud);

} // namespace qzwrite
