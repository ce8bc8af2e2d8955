#pragma once

// The facts of the point cloud file format that readers, writers and tools all rely on, in one
// place. Nothing here depends on the rest of the library, so that programs which only write
// files (the writer library, the tools) can include it alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace qz::format {

// Texts take 32 bytes; every number of a binary file, float or unsigned, takes 4 (the one
// exception is the one-byte depth of an animated irradiance cache record).
inline constexpr std::size_t kTextFieldSize = 32;
inline constexpr std::uint64_t kNumberSize = 4;

// The object-to-world matrix: 16 floats in stored order; a new cloud and a written header
// start with the identity.
inline constexpr std::size_t kMatrixElements = 16;
inline constexpr std::uint64_t kMatrixBytes = kNumberSize * kMatrixElements;
inline constexpr std::array<float, kMatrixElements> kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0,
                                                                       0, 0, 1, 0, 0, 0, 0, 1};

// The header's fields by the names that both encodings and qzpc give them: an XML header holds
// each (but the two counts) as an element of this name.
inline constexpr std::string_view kVersionField = "version";
inline constexpr std::string_view kDescriptionField = "description";
inline constexpr std::string_view kTypeField = "type";
inline constexpr std::string_view kTypeIdField = "typeId";
inline constexpr std::string_view kCompressionField = "compression";
inline constexpr std::string_view kBoxMinField = "boundingBoxMinCorner";
inline constexpr std::string_view kBoxMaxField = "boundingBoxMaxCorner";
inline constexpr std::string_view kMatrixField = "objectToWorldMatrix";
inline constexpr std::string_view kPointCountField = "pointCount";
inline constexpr std::string_view kPointSizeField = "pointSize";
inline constexpr std::string_view kVariableCountField = "variableCount";
// And those of a float-array record, in order: its variables and its XML elements.
inline constexpr std::string_view kPositionField = "position";
inline constexpr std::string_view kIndexField = "index";
inline constexpr std::string_view kNormalField = "normal";
inline constexpr std::string_view kSizeField = "size";
inline constexpr std::string_view kValuesField = "values";

// The fixed fields of the binary header, in file order, with their offsets and sizes; `inXml`
// when the XML encoding stores the field too.
struct HeaderField {
    std::string_view name;
    std::uint64_t offset;
    std::uint64_t size;
    bool inXml;
};
inline constexpr HeaderField kHeaderFields[] = {
    {kVersionField, 0, kNumberSize, true},          {kDescriptionField, 4, kTextFieldSize, true},
    {kTypeField, 36, kTextFieldSize, true},         {kTypeIdField, 68, kNumberSize, true},
    {kCompressionField, 72, kNumberSize, true},     {kBoxMinField, 76, 3 * kNumberSize, true},
    {kBoxMaxField, 88, 3 * kNumberSize, true},      {kMatrixField, 100, kMatrixBytes, true},
    {kPointCountField, 164, kNumberSize, false},    {kPointSizeField, 168, kNumberSize, true},
    {kVariableCountField, 172, kNumberSize, false},
};

// The field of that name; a name that is not a field does not compile where a constant is
// needed.
constexpr const HeaderField& headerField(std::string_view name) {
    for (const HeaderField& field : kHeaderFields)
        if (field.name == name) return field;
    throw "not a header field";
}

// Whether each field starts where the one before it ends.
constexpr bool headerFieldsAdjoin() {
    std::uint64_t offset = 0;
    for (const HeaderField& field : kHeaderFields) {
        if (field.offset != offset) return false;
        offset += field.size;
    }
    return true;
}
static_assert(headerFieldsAdjoin(), "the binary header has no gap and no overlap");

// Binary header: 176 fixed bytes, then 40 bytes per variable definition (its name, its type
// code and its count).
inline constexpr std::uint64_t kFixedHeaderSize =
    kHeaderFields[std::size(kHeaderFields) - 1].offset +
    kHeaderFields[std::size(kHeaderFields) - 1].size;
static_assert(kFixedHeaderSize == 176, "the fixed header takes 176 bytes");
inline constexpr std::uint64_t kVariableDefinitionSize = kTextFieldSize + 2 * kNumberSize;

// The description text every binary file must carry (then a NUL byte, unless it fills the field).
inline constexpr std::string_view kSignature = "QZ Point Cloud";
inline constexpr std::uint32_t kCurrentVersion = 1;

// The one sample kind the library builds clouds of.
inline constexpr std::string_view kFloatArrayType = "FloatArrayPointSample";
inline constexpr std::uint32_t kFloatArrayTypeId = 7;

// A variable definition's dataTypeSize is a type code, not a byte count.
inline constexpr std::uint32_t kUnsignedTypeCode = 4; // a 32-bit unsigned integer
inline constexpr std::uint32_t kFloatTypeCode = 7;    // a 32-bit float

// A variable of a sample record, as a factory and a writer describe it: its name, its type
// code and its number of components.
struct RecordVariable {
    std::string_view name;
    std::uint32_t typeCode;
    std::uint32_t count;
};
// The variables of a float-array record before its values (whose count is the cloud's).
inline constexpr RecordVariable kFloatArrayFixedVariables[] = {
    {kPositionField, kFloatTypeCode, 3},
    {kIndexField, kUnsignedTypeCode, 1},
    {kNormalField, kFloatTypeCode, 3},
    {kSizeField, kUnsignedTypeCode, 1},
};

// The variable whose count is a cloud's value count: the first definition of exactly this name.
inline constexpr std::string_view kValuesVariable = kValuesField;

// A float-array record: position (12), index (4), normal (12), size (4), then 4 bytes per value.
inline constexpr std::uint64_t kFloatArrayRecordFixedSize = 32;
inline constexpr std::uint64_t floatArrayRecordSize(std::uint64_t valueCount) {
    return kFloatArrayRecordFixedSize + kNumberSize * valueCount;
}

// Size of the binary header with `variableCount` definitions.
inline constexpr std::uint64_t binaryHeaderSize(std::uint64_t variableCount) {
    return kFixedHeaderSize + kVariableDefinitionSize * variableCount;
}

// The elements of the XML encoding besides the fields': a root (its name is never read) with
// "header" and "body"; a variable definition holds its three parts as elements; a list holds
// its floats as "f" elements; a Vec3 and a Color hold their three floats as elements.
namespace xml {
inline constexpr std::string_view kRootElement = "pointcloud";
inline constexpr std::string_view kHeaderElement = "header";
inline constexpr std::string_view kBodyElement = "body";
inline constexpr std::string_view kVariableDefinitionElement = "variableDefinition";
inline constexpr std::string_view kVariableNameElement = "variableName";
inline constexpr std::string_view kDataTypeSizeElement = "dataTypeSize";
inline constexpr std::string_view kDataTypeCountElement = "dataTypeCount";
inline constexpr std::string_view kListEntryElement = "f";
inline constexpr std::array<std::string_view, 3> kVec3Elements = {"x", "y", "z"};
inline constexpr std::array<std::string_view, 3> kColorElements = {"r", "g", "b"};
} // namespace xml

// The most floats a sample of an XML file may ask for, through its "size" or through the
// cloud's value count. Every sample element, however short its text, gets that many floats, so
// the limit keeps memory in proportion to the file; writers refuse XML files beyond it.
inline constexpr std::uint32_t kMaxXmlValueCount = 1024;

// A path is read (and written) as XML when the text from its last "." to its end is exactly
// ".xml"; every other path is binary.
inline constexpr bool isXmlPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && path.substr(dot) == ".xml";
}

} // namespace qz::format
