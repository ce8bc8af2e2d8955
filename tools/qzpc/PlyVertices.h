#pragma once

#include "PlyTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qzpc {

class PlyRows;
struct PlyHeader;

// One scalar property of the vertices, stored in its declared type. Made by the reader; valid
// while the PlyVertices it came from lives.
class PlyColumn {
public:
    PlyColumn(const PlyRows* rows, std::uint32_t offset, PlyType type, std::uint32_t nameAt,
              std::uint32_t nameLength)
        : rows_(rows), offset_(offset), type_(type), nameAt_(nameAt), nameLength_(nameLength) {}

    PlyType type() const { return type_; }

    // The value of vertex `vertex` (below the vertex count); every type is exact in a double.
    double operator[](std::size_t vertex) const;

private:
    friend class PlyVertices;

    const PlyRows* rows_;
    std::uint32_t offset_; // in the vertex's row
    PlyType type_;
    std::uint32_t nameAt_; // in the names of the PlyVertices
    std::uint32_t nameLength_;
};

// The vertices of a PLY file: every scalar property of the "vertex" element, in file order,
// each value in the property's declared type. List properties of the vertex element are read
// and left out.
class PlyVertices {
public:
    PlyVertices() = default;
    // The vertices that `header` announces, their rows in `rows` (filled as the body is read;
    // null when a vertex has no scalar property).
    PlyVertices(const PlyHeader& header, std::shared_ptr<const PlyRows> rows);

    std::size_t count() const { return count_; }

    // The names of the scalar properties, in file order.
    std::vector<std::string> names() const;
    // The same names in one text for a message, `separator` between two: each name cut to a
    // short excerpt, and after the first kMaxNamesShown only how many more there are, so that
    // the text stays short whatever the header holds.
    static constexpr std::size_t kMaxNamesShown = 16;
    std::string joinedNames(std::string_view separator) const;

    // The column of the property `name` (the first of that name), or null. Found in the names
    // in sorted order, so that many lookups among many properties stay quick.
    const PlyColumn* column(const std::string& name) const;

    // Whether the vertices carry a normal: nx, ny and nz all three.
    bool hasNormals() const;

private:
    std::string_view nameOf(std::uint32_t column) const;

    std::size_t count_ = 0;
    std::shared_ptr<const PlyRows> rows_;
    std::vector<PlyColumn> columns_;
    std::string nameText_; // the names of the columns, one after the other
    // The columns' numbers in the order of their names, columns of one name in file order.
    std::vector<std::uint32_t> byName_;
};

// The bytes of a vertex's row: its scalar properties in their declared types.
std::size_t plyVertexRowBytes(const PlyHeader& header);

} // namespace qzpc
