#pragma once

#include "PlyInput.h"
#include "PlyTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzpc {

enum class PlyFormat { Ascii, BinaryLittleEndian };

struct PlyProperty {
    std::uint32_t nameAt = 0; // in PlyHeader::text
    std::uint32_t nameLength = 0;
    PlyType type = PlyType::Float32; // of a list: the type of its items
    bool isList = false;
    PlyType countType = PlyType::UInt8;
};

struct PlyElement {
    std::uint64_t count = 0;
    std::uint32_t nameAt = 0; // in PlyHeader::text
    std::uint32_t nameLength = 0;
    std::uint32_t firstProperty = 0; // in PlyHeader::properties
    std::uint32_t propertyCount = 0;
};

// A PLY header: the format and the elements with their properties, in file order. Names stay
// in the header's text, so that a header costs little more than its bytes.
struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::string text;
    std::vector<PlyElement> elements;
    std::vector<PlyProperty> properties;
    std::size_t vertex = 0; // the last element named "vertex"

    std::string_view name(const PlyElement& element) const {
        return std::string_view(text).substr(element.nameAt, element.nameLength);
    }
    std::string_view name(const PlyProperty& property) const {
        return std::string_view(text).substr(property.nameAt, property.nameLength);
    }
};

// Reads the header, from "ply" to "end_header", and leaves the input at the first byte of the
// body. Throws PlyError with the line for a header it cannot read.
PlyHeader readPlyHeader(PlyInput& input);

} // namespace qzpc
