#pragma once

#include "io/FileFormat.h"
#include "spatial/Vec3.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qz {

class PointCloudVisitor;

// A fixed text field of 32 bytes: the text ends at the first NUL byte or at the end of the
// field. Nothing is ever stored or looked for beyond the 32 bytes.
using format::kTextFieldSize;

// The text of a field, never reading past its 32 bytes.
std::string_view fieldText(const char (&field)[kTextFieldSize]);
// Stores `text` cut to 31 characters, then a NUL byte; the rest of the field is zeroed.
void setFieldText(char (&field)[kTextFieldSize], std::string_view text);

// One named field of a sample record: `dataTypeSize` is a type code (4 = 32-bit unsigned
// integer, 7 = 32-bit float), `dataTypeCount` the number of elements.
struct VariableDefinition {
    char variableName[kTextFieldSize] = {};
    std::uint32_t dataTypeSize = 0;
    std::uint32_t dataTypeCount = 0;
};

// The header of a point cloud file, in either encoding. A new header is valid, all zeros, with
// empty texts and no variable definitions.
struct PointCloudHeader {
    static constexpr std::uint32_t kCurrentVersion = format::kCurrentVersion;

    void accept(PointCloudVisitor& visitor);

    bool valid = true;
    std::uint32_t version = 0;
    char description[kTextFieldSize] = {};
    char type[kTextFieldSize] = {};
    std::uint32_t typeId = 0;
    std::uint32_t compression = 0;
    Vec3 boundingBoxMinCorner;
    Vec3 boundingBoxMaxCorner;
    float objectToWorldMatrix[format::kMatrixElements] = {};
    std::uint32_t pointCount = 0;
    std::uint32_t pointSize = 0;
    std::uint32_t variableCount = 0;
    std::vector<VariableDefinition> variableDefinitions;
};

// The definition that gives a cloud's value count: the first one named exactly "values"
// (case-sensitive, up to the name's end); later ones of that name are never looked at. Null when
// there is none.
const VariableDefinition* findValuesDefinition(const PointCloudHeader& header);

} // namespace qz
