#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qzpc {

// The scalar types of PLY properties.
enum class PlyType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// The bytes a value of the type takes in a binary file, and its original name.
std::size_t plyTypeSize(PlyType type);
const char* plyTypeName(PlyType type);

// The type of a header's name for it, the original ("uchar") or the sized one ("uint8");
// false for a name of no type.
bool plyTypeNamed(std::string_view name, PlyType& type);

bool plyTypeIsInteger(PlyType type);

// The value of the type in `bytes`, in the machine's byte order; every type is exact in a
// double.
double plyValue(PlyType type, const unsigned char* bytes);

// A number of an ASCII body read as a value of the type into `out` (in the machine's byte
// order, unless `out` is null): the C number format of the type, without a leading '+'. A
// float too small for the type rounds to a zero of its sign.
enum class PlyText { Value, NotANumber, OutOfRange };
PlyText plyValueFromText(PlyType type, const char* first, const char* last, unsigned char* out);

} // namespace qzpc
