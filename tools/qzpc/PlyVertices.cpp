/*
 * Presents the scalar properties of the vertices as columns over rows that others fill. The
 * constructor works out each column's offset and name from the header alone, so the columns can be
 * made before any row exists, but values may be read only once the rows are there. Lookups by name
 * go through byName_, a sorted list of column numbers, while columns_ itself keeps file order.
 */
#include "PlyVertices.h"

#include "PlyHeader.h"
#include "PlyInput.h"
#include "PlyRows.h"

#include <algorithm>
#include <numeric>

namespace qzpc {

double PlyColumn::operator[](std::size_t vertex) const {
    return plyValue(type_, rows_->row(vertex) + offset_);
}

PlyVertices::PlyVertices(const PlyHeader& header, std::shared_ptr<const PlyRows> rows)
    : count_(std::size_t(header.elements[header.vertex].count)), rows_(std::move(rows)) {
    // The vertex element's scalar properties as columns of the rows, their names one after the
    // other.
    const PlyElement& vertex = header.elements[header.vertex];
    // A first pass over the properties counts columns and name bytes, so that each reserve below
    // is exact.
    std::size_t scalars = 0;
    std::size_t nameBytes = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (!p.isList) ++scalars, nameBytes += p.nameLength;
    }
    columns_.reserve(scalars);
    nameText_.reserve(nameBytes);
    // Values are packed without padding and lists take no room: float x, a list, uchar red and
    // float y get the offsets 0, 4 and 5 for x, red and y.
    std::uint32_t offset = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (p.isList) continue;
        // The size of nameText_ is where this name will start, so the column must be made before
        // the name is appended.
        columns_.emplace_back(rows_.get(), offset, p.type, std::uint32_t(nameText_.size()),
                              p.nameLength);
        nameText_ += header.name(p);
        offset += std::uint32_t(plyTypeSize(p.type));
    }

    // The names sorted in place (no buffer beside it); of one name the first column comes
    // first.
    byName_.resize(columns_.size());
    std::iota(byName_.begin(), byName_.end(), std::uint32_t(0));
    // nameOf() needs columns_ and nameText_ complete. std::sort does not keep the order of equal
    // names, so the column number decides between them.
    std::sort(byName_.begin(), byName_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int order = nameOf(a).compare(nameOf(b));
        return order < 0 || (order == 0 && a < b);
    });
}

std::string_view PlyVertices::nameOf(std::uint32_t column) const {
    const PlyColumn& c = columns_[column];
    // Columns hold positions rather than views, so they stay right when a copy or move gives
    // nameText_ another address.
    return std::string_view(nameText_).substr(c.nameAt_, c.nameLength_);
}

std::vector<std::string> PlyVertices::names() const {
    std::vector<std::string> names;
    for (std::uint32_t c = 0; c < columns_.size(); ++c)
        names.emplace_back(nameOf(c));
    return names;
}

std::string PlyVertices::joinedNames(std::string_view separator) const {
    std::string text;
    const std::size_t shown = std::min(columns_.size(), kMaxNamesShown);
    for (std::uint32_t c = 0; c < shown; ++c) {
        if (c > 0) text += separator;
        text += plyExcerpt(nameOf(c));
    }
    // With 20 columns the first 16 are named and the text ends in "and 4 more".
    if (columns_.size() > shown)
        text += std::string(separator) + "and " + std::to_string(columns_.size() - shown) + " more";
    return text;
}

const PlyColumn* PlyVertices::column(const std::string& name) const {
    const auto first = std::lower_bound(
        byName_.begin(), byName_.end(), std::string_view(name),
        [&](std::uint32_t column, std::string_view wanted) { return nameOf(column) < wanted; });
    // lower_bound gives the first name not less than the wanted one, which may be another: among
    // "nx" and "nz", a search for "ny" stops at "nz".
    if (first == byName_.end() || nameOf(*first) != name) return nullptr;
    return &columns_[*first];
}

bool PlyVertices::hasNormals() const { return column("nx") && column("ny") && column("nz"); }

// This must add up the same properties as the constructor's offsets: three floats and three uchars
// make 15 bytes. The result is 0 when there are only lists, and readPly() then makes no rows.
std::size_t plyVertexRowBytes(const PlyHeader& header) {
    const PlyElement& vertex = header.elements[header.vertex];
    std::size_t bytes = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (!p.isList) bytes += plyTypeSize(p.type);
    }
    return bytes;
}

} // namespace qzpc
