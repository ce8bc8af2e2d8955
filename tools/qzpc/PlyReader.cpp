#include "PlyReader.h"

#include "PlyHeader.h"
#include "PlyInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace qzpc {

// The scalar properties of the vertices, one row of them per vertex, each value in its
// declared type and the machine's byte order. The rows are kept in blocks of about 64 KiB, each
// allocated no larger than the rest of the file could fill, so that what is allocated follows
// what the body delivers.
class PlyRows {
public:
    explicit PlyRows(std::size_t rowBytes)
        : rowBytes_(rowBytes), blockRows_(rowBytes < kBlockBytes ? kBlockBytes / rowBytes : 1) {}

    // A new row at the end, to be filled by the caller; `possible` is the most rows, this one
    // included, that the rest of the file can deliver.
    unsigned char* append(std::uint64_t possible) {
        const std::size_t inBlock = size_ % blockRows_;
        if (inBlock == 0 || inBlock == capacity_) {
            // A new block, or the last one made larger should the rows outgrow it (which only a
            // file that grows while it is read can make them do).
            const std::uint64_t wanted = inBlock + (possible > 0 ? possible : 1);
            const std::size_t rows = wanted < blockRows_ ? std::size_t(wanted) : blockRows_;
            std::unique_ptr<unsigned char[]> block(new unsigned char[rows * rowBytes_]);
            if (inBlock == 0) {
                blocks_.push_back(std::move(block));
            } else {
                std::memcpy(block.get(), blocks_.back().get(), inBlock * rowBytes_);
                blocks_.back() = std::move(block);
            }
            capacity_ = rows;
        }
        ++size_;
        return blocks_.back().get() + inBlock * rowBytes_;
    }

    const unsigned char* row(std::size_t i) const {
        return blocks_[i / blockRows_].get() + (i % blockRows_) * rowBytes_;
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    std::size_t rowBytes_;
    std::size_t blockRows_;
    std::size_t capacity_ = 0; // rows of the last block
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

namespace {

// A value in its declared type, from or into the bytes of a row.
template <typename T> T load(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T> void store(unsigned char* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// The value of an integer type in the bytes of a row; list counts are never floats.
std::int64_t integerOf(PlyType type, const unsigned char* bytes) {
    switch (type) {
    case PlyType::Int8:
        return load<std::int8_t>(bytes);
    case PlyType::UInt8:
        return load<std::uint8_t>(bytes);
    case PlyType::Int16:
        return load<std::int16_t>(bytes);
    case PlyType::UInt16:
        return load<std::uint16_t>(bytes);
    case PlyType::Int32:
        return load<std::int32_t>(bytes);
    case PlyType::UInt32:
        return load<std::uint32_t>(bytes);
    default:
        return -1;
    }
}

// The entry of an element that a value belongs to, named in messages ("vertex 12").
struct Where {
    const PlyHeader& header;
    const PlyElement& element;
    std::uint64_t entry;

    std::string text() const {
        return plyExcerpt(header.name(element)) + " " + std::to_string(entry);
    }
};

PlyError endsInside(const PlyInput& input, const Where& where) {
    return PlyError(input.path() + ": the file ends inside " + where.text());
}

PlyError badLength(const PlyInput& input, const PlyProperty& p, const Where& where) {
    return PlyError(input.path() + ": list " + plyExcerpt(where.header.name(p)) + " of " +
                    where.text() + " has a bad length");
}

// The values of a binary little-endian body.
// Reads the length of a list through `values` (a BinaryValues or an AsciiValues); a negative
// length is refused.
template <typename Values>
std::int64_t listLength(Values& values, const PlyInput& input, const PlyProperty& p,
                        const Where& where) {
    unsigned char count[8];
    values.scalar(p.countType, count, where);
    const std::int64_t length = integerOf(p.countType, count);
    if (length < 0) throw badLength(input, p, where);
    return length;
}

class BinaryValues {
public:
    explicit BinaryValues(PlyInput& input) : input_(input) {}

    // Reads a value of `type`; stores it into `out` unless that is null.
    void scalar(PlyType type, unsigned char* out, const Where& where) {
        const std::size_t n = plyTypeSize(type);
        const unsigned char* bytes = input_.take(n);
        if (!bytes) throw endsInside(input_, where);
        if (!out) return;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i)
            bits |= std::uint64_t(bytes[i]) << (8 * i);
        switch (n) {
        case 1:
            store(out, std::uint8_t(bits));
            break;
        case 2:
            store(out, std::uint16_t(bits));
            break;
        case 4:
            store(out, std::uint32_t(bits));
            break;
        default:
            store(out, bits);
            break;
        }
    }

    // Reads the length of a list and passes over its items.
    void list(const PlyProperty& p, const Where& where) {
        const std::int64_t length = listLength(*this, input_, p, where);
        const std::uint64_t itemBytes = plyTypeSize(p.type);
        if (std::uint64_t(length) > input_.remaining() / itemBytes ||
            !input_.skip(std::uint64_t(length) * itemBytes))
            throw endsInside(input_, where);
    }

private:
    PlyInput& input_;
};

// The values of an ASCII body: numbers between spaces, tabs and line ends, each within the
// range of its declared type.
class AsciiValues {
public:
    explicit AsciiValues(PlyInput& input) : input_(input) {}

    void scalar(PlyType type, unsigned char* out, const Where& where) {
        nextWord(where);
        const char* first = word_.data();
        const char* last = first + word_.size();
        // One leading '+' is allowed, as in C's number formats, but no sign after it.
        if (*first == '+') {
            ++first;
            if (first == last || *first == '+' || *first == '-') throw notANumber(type, where);
        }
        switch (type) {
        case PlyType::Float32:
            storeFloat<float>(first, last, out, type, where);
            break;
        case PlyType::Float64:
            storeFloat<double>(first, last, out, type, where);
            break;
        default:
            storeInteger(first, last, out, type, where);
            break;
        }
    }

    void list(const PlyProperty& p, const Where& where) {
        const std::int64_t length = listLength(*this, input_, p, where);
        // Every item takes at least a byte of the file, so the file ends a long list.
        for (std::int64_t i = 0; i < length; ++i)
            scalar(p.type, nullptr, where);
    }

private:
    static bool isSeparator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The next word of the body into word_. A word longer than any number is refused without
    // being kept whole.
    void nextWord(const Where& where) {
        static constexpr std::size_t kMaxWord = 4096;
        int c = input_.get();
        while (c != -1 && isSeparator(c))
            c = input_.get();
        if (c == -1) throw endsInside(input_, where);
        word_.clear();
        while (c != -1 && !isSeparator(c)) {
            if (word_.size() == kMaxWord)
                throw PlyError(input_.path() + ": " + plyQuoted(word_) + " in " + where.text() +
                               " is longer than any number");
            word_ += char(c);
            c = input_.get();
        }
    }

    template <typename F>
    void storeFloat(const char* first, const char* last, unsigned char* out, PlyType type,
                    const Where& where) {
        F value = 0;
        const std::from_chars_result r = std::from_chars(first, last, value);
        if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            throw notANumber(type, where);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for the type rounds to a zero of its sign; too large does not fit.
            long double wide = 0;
            const std::from_chars_result w = std::from_chars(first, last, wide);
            if (w.ptr != last || w.ec != std::errc() || !(std::fabs(wide) < 1))
                throw outOfRange(type, where);
            value = std::signbit(wide) ? -F(0) : F(0);
        }
        if (out) store(out, value);
    }

    void storeInteger(const char* first, const char* last, unsigned char* out, PlyType type,
                      const Where& where) {
        long long value = 0;
        const std::from_chars_result r = std::from_chars(first, last, value);
        if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            throw notANumber(type, where);
        if (r.ec == std::errc::result_out_of_range) throw outOfRange(type, where);
        switch (type) {
        case PlyType::Int8:
            storeWithin<std::int8_t>(value, out, type, where);
            break;
        case PlyType::UInt8:
            storeWithin<std::uint8_t>(value, out, type, where);
            break;
        case PlyType::Int16:
            storeWithin<std::int16_t>(value, out, type, where);
            break;
        case PlyType::UInt16:
            storeWithin<std::uint16_t>(value, out, type, where);
            break;
        case PlyType::Int32:
            storeWithin<std::int32_t>(value, out, type, where);
            break;
        default:
            storeWithin<std::uint32_t>(value, out, type, where);
            break;
        }
    }

    template <typename T>
    void storeWithin(long long value, unsigned char* out, PlyType type, const Where& where) {
        if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
            value > static_cast<long long>(std::numeric_limits<T>::max()))
            throw outOfRange(type, where);
        if (out) store(out, static_cast<T>(value));
    }

    PlyError notANumber(PlyType type, const Where& where) const {
        return PlyError(input_.path() + ": " + plyQuoted(word_) + " in " + where.text() +
                        " is not a number of type " + plyTypeName(type));
    }
    PlyError outOfRange(PlyType type, const Where& where) const {
        return PlyError(input_.path() + ": " + plyQuoted(word_) + " in " + where.text() +
                        " is out of the range of " + plyTypeName(type));
    }

    PlyInput& input_;
    std::string word_;
};

// Refuses at once a header whose counts the rest of the file cannot hold, taking every entry
// for one byte at least. Beyond that no count is believed before the body delivers the entries.
void checkCountsFit(const PlyHeader& header, std::uint64_t bodyBytes, const std::string& path) {
    std::uint64_t left = bodyBytes;
    for (const PlyElement& e : header.elements) {
        if (e.count > left)
            throw PlyError(path + ": element " + plyExcerpt(header.name(e)) + " announces " +
                           std::to_string(e.count) + " entries, more than the file can hold");
        left -= e.count;
    }
}

// The fewest bytes of the file that an entry of `element` takes: its scalars and list lengths
// in a binary body; in an ASCII one, a digit and a separator for each of them (and one byte
// more, which the last number of the file needs no separator for, is given by `slack`).
std::uint64_t leastEntryBytes(const PlyHeader& header, const PlyElement& element,
                              std::uint64_t& slack) {
    const bool ascii = header.format == PlyFormat::Ascii;
    slack = ascii ? 1 : 0;
    std::uint64_t bytes = 0;
    for (std::uint32_t k = 0; k < element.propertyCount; ++k) {
        const PlyProperty& p = header.properties[element.firstProperty + k];
        bytes += ascii ? 2 : plyTypeSize(p.isList ? p.countType : p.type);
    }
    return bytes;
}

// Every element's entries in turn; the vertex element's scalars go into `rows`, everything
// else is read and passed over.
template <typename Values>
void readBody(Values& values, PlyInput& input, const PlyHeader& header, PlyRows* rows) {
    for (std::size_t e = 0; e < header.elements.size(); ++e) {
        const PlyElement& element = header.elements[e];
        if (element.propertyCount == 0) continue;
        const PlyProperty* properties = header.properties.data() + element.firstProperty;
        PlyRows* kept = e == header.vertex ? rows : nullptr;
        std::uint64_t slack = 0;
        const std::uint64_t entryBytes = leastEntryBytes(header, element, slack);
        for (std::uint64_t i = 0; i < element.count; ++i) {
            const Where where{header, element, i};
            unsigned char* row = nullptr;
            if (kept) {
                const std::uint64_t fit = (input.remaining() + slack) / entryBytes;
                row = kept->append(std::min(fit, element.count - i));
            }
            for (std::uint32_t k = 0; k < element.propertyCount; ++k) {
                const PlyProperty& p = properties[k];
                if (p.isList) {
                    values.list(p, where);
                } else {
                    values.scalar(p.type, row, where);
                    if (row) row += plyTypeSize(p.type);
                }
            }
        }
    }
}

// The bytes of a vertex's row: its scalar properties in their declared types.
std::size_t vertexRowBytes(const PlyHeader& header) {
    const PlyElement& vertex = header.elements[header.vertex];
    std::size_t bytes = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (!p.isList) bytes += plyTypeSize(p.type);
    }
    return bytes;
}

// The vertex element's scalar properties as columns of `rows`, their names into `names`.
std::vector<PlyColumn> vertexColumns(const PlyHeader& header, const PlyRows* rows,
                                     std::string& names) {
    const PlyElement& vertex = header.elements[header.vertex];
    std::size_t scalars = 0;
    std::size_t nameBytes = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (!p.isList) ++scalars, nameBytes += p.nameLength;
    }
    std::vector<PlyColumn> columns;
    columns.reserve(scalars);
    names.reserve(nameBytes);
    std::uint32_t offset = 0;
    for (std::uint32_t k = 0; k < vertex.propertyCount; ++k) {
        const PlyProperty& p = header.properties[vertex.firstProperty + k];
        if (p.isList) continue;
        columns.emplace_back(rows, offset, p.type, std::uint32_t(names.size()), p.nameLength);
        names += header.name(p);
        offset += std::uint32_t(plyTypeSize(p.type));
    }
    return columns;
}

} // namespace

double PlyColumn::operator[](std::size_t vertex) const {
    const unsigned char* bytes = rows_->row(vertex) + offset_;
    switch (type_) {
    case PlyType::Int8:
        return load<std::int8_t>(bytes);
    case PlyType::UInt8:
        return load<std::uint8_t>(bytes);
    case PlyType::Int16:
        return load<std::int16_t>(bytes);
    case PlyType::UInt16:
        return load<std::uint16_t>(bytes);
    case PlyType::Int32:
        return load<std::int32_t>(bytes);
    case PlyType::UInt32:
        return load<std::uint32_t>(bytes);
    case PlyType::Float32:
        return load<float>(bytes);
    case PlyType::Float64:
        return load<double>(bytes);
    }
    return 0.0;
}

PlyVertices::PlyVertices(std::size_t count, std::shared_ptr<const PlyRows> rows,
                         std::vector<PlyColumn> columns, std::string nameText)
    : count_(count), rows_(std::move(rows)), columns_(std::move(columns)),
      nameText_(std::move(nameText)), byName_(columns_.size()) {
    std::iota(byName_.begin(), byName_.end(), std::uint32_t(0));
    // Sorted in place (no buffer beside it); of one name the first column comes first.
    std::sort(byName_.begin(), byName_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int order = nameOf(a).compare(nameOf(b));
        return order < 0 || (order == 0 && a < b);
    });
}

std::string_view PlyVertices::nameOf(std::uint32_t column) const {
    const PlyColumn& c = columns_[column];
    return std::string_view(nameText_).substr(c.nameAt_, c.nameLength_);
}

std::vector<std::string> PlyVertices::names() const {
    std::vector<std::string> names;
    for (const PlyColumn& c : columns_)
        names.push_back(nameText_.substr(c.nameAt_, c.nameLength_));
    return names;
}

std::string PlyVertices::joinedNames(std::string_view separator) const {
    std::string text;
    const std::size_t shown = std::min(columns_.size(), kMaxNamesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += separator;
        text += plyExcerpt(std::string_view(nameText_).substr(columns_[i].nameAt_,
                                                              columns_[i].nameLength_));
    }
    if (columns_.size() > shown)
        text += std::string(separator) + "and " + std::to_string(columns_.size() - shown) + " more";
    return text;
}

const PlyColumn* PlyVertices::column(const std::string& name) const {
    const auto first = std::lower_bound(
        byName_.begin(), byName_.end(), std::string_view(name),
        [&](std::uint32_t column, std::string_view wanted) { return nameOf(column) < wanted; });
    if (first == byName_.end() || nameOf(*first) != name) return nullptr;
    return &columns_[*first];
}

bool PlyVertices::hasNormals() const { return column("nx") && column("ny") && column("nz"); }

PlyVertices readPly(const std::string& path) {
    PlyInput input(path);
    const PlyHeader header = readPlyHeader(input);
    checkCountsFit(header, input.remaining(), path);

    // The vertices' rows, filled as the body is read.
    const PlyElement& vertex = header.elements[header.vertex];
    if (vertex.count > std::numeric_limits<std::size_t>::max())
        throw PlyError(path + ": " + std::to_string(vertex.count) + " vertices are too many");
    const std::size_t rowBytes = vertexRowBytes(header);
    std::shared_ptr<PlyRows> rows;
    if (rowBytes > 0) rows = std::make_shared<PlyRows>(rowBytes);
    std::string names;
    std::vector<PlyColumn> columns = vertexColumns(header, rows.get(), names);

    if (header.format == PlyFormat::Ascii) {
        AsciiValues values(input);
        readBody(values, input, header, rows.get());
    } else {
        BinaryValues values(input);
        readBody(values, input, header, rows.get());
    }
    return PlyVertices(std::size_t(vertex.count), std::move(rows), std::move(columns),
                       std::move(names));
}

} // namespace qzpc
