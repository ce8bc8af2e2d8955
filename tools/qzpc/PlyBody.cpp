#include "PlyBody.h"

#include "PlyHeader.h"
#include "PlyInput.h"
#include "PlyRows.h"

#include <algorithm>
#include <cstring>

namespace qzpc {

namespace {

template <typename T> void store(unsigned char* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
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

// Reads the length of a list through `values` (a BinaryValues or an AsciiValues); a negative
// length is refused.
template <typename Values>
std::int64_t listLength(Values& values, const PlyInput& input, const PlyProperty& p,
                        const Where& where) {
    unsigned char count[8];
    values.scalar(p.countType, count, where);
    const std::int64_t length = std::int64_t(plyValue(p.countType, count));
    if (length < 0) throw badLength(input, p, where);
    return length;
}

// The values of a binary little-endian body.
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
        switch (plyValueFromText(type, first, last, out)) {
        case PlyText::Value:
            return;
        case PlyText::NotANumber:
            throw notANumber(type, where);
        case PlyText::OutOfRange:
            throw outOfRange(type, where);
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

// Every element's entries in turn, read through `values`.
template <typename Values>
void readEntries(Values& values, PlyInput& input, const PlyHeader& header, PlyRows* rows) {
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

} // namespace

void readPlyBody(PlyInput& input, const PlyHeader& header, PlyRows* rows) {
    if (header.format == PlyFormat::Ascii) {
        AsciiValues values(input);
        readEntries(values, input, header, rows);
    } else {
        BinaryValues values(input);
        readEntries(values, input, header, rows);
    }
}

} // namespace qzpc
