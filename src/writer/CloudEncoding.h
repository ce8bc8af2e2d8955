#pragma once

// The two encodings of a point cloud file, as text and bytes appended to a buffer: the one
// encoder behind the writer library and the tools. Every field is written as given, so that a
// caller can make any file, well-formed or not; FileFormat.h holds the rules of a well-formed
// one.

#include "io/FileFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// A variable definition as it is written: texts of any length, unlike the reader's
// VariableDefinition with its fixed field.
struct FileVariable {
    std::string name; // written raw into its 32-byte field (cut at 32 bytes)
    std::uint32_t typeCode = format::kFloatTypeCode;
    std::uint32_t count = 0;
};

// What a written header says of its cloud: every field but the three counts, written as given.
// A new one is that of a well-formed float-array file with a zero box.
struct FileHeaderContent {
    std::uint32_t version = format::kCurrentVersion;
    std::string description = std::string(format::kSignature); // raw bytes of the 32-byte field
    std::string type = std::string(format::kFloatArrayType);
    std::uint32_t typeId = format::kFloatArrayTypeId;
    std::uint32_t compression = 0;
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    std::array<float, format::kMatrixElements> matrix = format::kIdentityMatrix;
    std::vector<FileVariable> variables;
};

// Every header field as it is written; nothing is derived from the samples.
struct FileHeaderFields : FileHeaderContent {
    std::uint32_t pointCount = 0; // binary only
    std::uint32_t pointSize = 0;
    std::uint32_t variableCount = 0; // binary only; XML lists `variables`
};

// One float-array record: `valueCount` floats at `values`, whatever `size` says.
struct FileRecord {
    const float* position = nullptr;
    std::uint32_t index = 0;
    const float* normal = nullptr;
    std::uint32_t size = 0;
    const float* values = nullptr;
    std::size_t valueCount = 0;
};

// The variable list of a float-array cloud: position, index, normal, size, values.
std::vector<FileVariable> floatArrayVariables(std::uint32_t valueCount);

// The header of a well-formed float-array cloud with no samples and a zero box.
FileHeaderFields floatArrayHeader(std::uint32_t valueCount);

// Binary encoding: little-endian, no padding. A record is its 32 fixed bytes (position, index,
// normal, size), then its values; the encode functions write at `out`, which has room, and
// return the end of what they wrote (those of one record: writer/BinaryRecords.h).
void appendBinaryHeader(std::string& out, const FileHeaderFields& header);
void appendBinaryRecord(std::string& out, const FileRecord& record);
// Records of consecutive samples in arrays, as hosts hold them: 3 position and 3 normal floats
// and `valueCount` values per sample; indices count up from `firstIndex`, size is valueCount.
struct RecordArrays {
    const float* positions = nullptr;
    const float* normals = nullptr;
    const float* values = nullptr;
    std::size_t valueCount = 0;
    std::uint32_t firstIndex = 0;
};
char* encodeBinaryRecords(char* out, const RecordArrays& arrays, std::size_t count);
// The header's description (32 bytes), box (24 bytes, both corners) and point count (4), at the
// offsets of the header's field table.
inline constexpr std::uint64_t kBinaryDescriptionOffset =
    format::headerField(format::kDescriptionField).offset;
inline constexpr std::uint64_t kBinaryBoxOffset = format::headerField(format::kBoxMinField).offset;
inline constexpr std::uint64_t kBinaryPointCountOffset =
    format::headerField(format::kPointCountField).offset;
void appendBinaryText(std::string& out, const std::string& text);
void appendBinaryBox(std::string& out, const float boxMin[3], const float boxMax[3]);
void appendBinaryUnsigned(std::string& out, std::uint32_t value);
// The description a binary file carries until it is complete: not the signature, so that a
// file whose writer never closed it does not load.
inline constexpr const char* kUnfinishedDescription = "unfinished";

// XML encoding: a root "pointcloud" with "header" and "body", one element per sample named
// after the header's type. Texts are escaped ("&", "<", ">"); a float is written as the shortest
// text that reads back to its bits, in the C locale's format whatever the process's locale, and
// infinities as 1e+39 or -1e+39, which read back as infinities. NaN has no text the reader
// takes: callers refuse it first (holdsNaN).
std::string xmlFloatText(float value);
bool holdsNaN(const float* values, std::size_t count);

// The longest text of xmlFloatText ("-1.23456789e-12").
inline constexpr std::size_t kXmlLongestFloatText = 15;

// Where the box stands in the XML header: the two corner lines, as xmlBoxText writes them, so
// that they can be written again once the box is known.
struct XmlBoxPlace {
    std::size_t offset = 0;
    std::size_t width = 0;
};
// The header; with `boxPlace`, the box lines are written with xmlBoxText and their place in
// `out` is noted.
void appendXmlHeader(std::string& out, const FileHeaderFields& header,
                     XmlBoxPlace* boxPlace = nullptr);
// The two corner lines of the box as the header holds them, numbers as xmlFloatText writes
// them, with blanks after the second up to the width the longest numbers take: the text of
// every box fits in the place of any other.
std::string xmlBoxText(const float boxMin[3], const float boxMax[3]);
void appendXmlRecord(std::string& out, const std::string& type, const FileRecord& record);
void appendXmlEnd(std::string& out);

} // namespace qz
