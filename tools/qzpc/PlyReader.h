#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qzpc {

class PlyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scalar types of PLY properties.
enum class PlyType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

class PlyRows;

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
    PlyVertices(std::size_t count, std::shared_ptr<const PlyRows> rows,
                std::vector<PlyColumn> columns, std::string nameText);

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

// Reads a PLY file in the ASCII or the binary little-endian format. Elements other than
// "vertex" (faces, edges) are passed over. Time and memory grow with the file's size, whatever
// its header announces. Throws PlyError with the reason, and where it was found, for a file it
// cannot read.
PlyVertices readPly(const std::string& path);

} // namespace qzpc
