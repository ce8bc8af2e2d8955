#pragma once

// The facts of the point cloud file format that readers, writers and tools all rely on, in one
// place. Nothing here depends on the rest of the library, so that programs which only write
// files (the writer library, the tools) can include it alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz::format {

// Binary header: 176 fixed bytes, then 40 bytes per variable definition; texts take 32 bytes.
inline constexpr std::uint64_t kFixedHeaderSize = 176;
inline constexpr std::uint64_t kVariableDefinitionSize = 40;
inline constexpr std::size_t kTextFieldSize = 32;

// The description text every binary file must carry (then a NUL byte, unless it fills the field).
inline constexpr std::string_view kSignature = "QZ Point Cloud";
inline constexpr std::uint32_t kCurrentVersion = 1;

// The object-to-world matrix: 16 floats in stored order.
inline constexpr std::size_t kMatrixElements = 16;

// The one sample kind the library builds clouds of.
inline constexpr std::string_view kFloatArrayType = "FloatArrayPointSample";
inline constexpr std::uint32_t kFloatArrayTypeId = 7;

// A variable definition's dataTypeSize is a type code, not a byte count.
inline constexpr std::uint32_t kUnsignedTypeCode = 4; // a 32-bit unsigned integer
inline constexpr std::uint32_t kFloatTypeCode = 7;    // a 32-bit float

// The variable whose count is a cloud's value count: the first definition of exactly this name.
inline constexpr std::string_view kValuesVariable = "values";

// Every number of a binary file, float or unsigned, takes 4 bytes (the one exception is the
// one-byte depth of an animated irradiance cache record).
inline constexpr std::uint64_t kNumberSize = 4;

// A float-array record: position (12), index (4), normal (12), size (4), then 4 bytes per value.
inline constexpr std::uint64_t kFloatArrayRecordFixedSize = 32;
inline constexpr std::uint64_t floatArrayRecordSize(std::uint64_t valueCount) {
    return kFloatArrayRecordFixedSize + kNumberSize * valueCount;
}

// Size of the binary header with `variableCount` definitions.
inline constexpr std::uint64_t binaryHeaderSize(std::uint64_t variableCount) {
    return kFixedHeaderSize + kVariableDefinitionSize * variableCount;
}

// A path is read (and written) as XML when the text from its last "." to its end is exactly
// ".xml"; every other path is binary.
inline constexpr bool isXmlPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && path.substr(dot) == ".xml";
}

} // namespace qz::format
