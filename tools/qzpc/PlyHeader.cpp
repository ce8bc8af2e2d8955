/*
 * Reads a PLY header in two passes over the input. The first measures the text up to the
 * end_header line and counts the element and property lines; the second, after a rewind, loads
 * exactly that text and parses it line by line into the element and property lists. Names are kept
 * as offsets into the stored text, and each element refers to a contiguous run of the shared
 * property list. On return the input stands just past the header, where the body begins.
 */
#include "PlyHeader.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace qzpc {

namespace {

// The newline is not in the set, since it ends a header line and measureHeader tests for it
// separately.
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a header line, as far as any line shape needs them: `count` is kMaxWords + 1
// for a line of more.
constexpr std::size_t kMaxWords = 5;
struct Words {
    std::string_view word[kMaxWords];
    std::size_t count = 0;
};

Words words(std::string_view line) {
    Words w;
    std::size_t at = 0;
    // One word past the bound is still counted but not stored, so a line of seven words gives a
    // count of 6, which matches neither the 3 nor the 5 that the line shapes ask for.
    while (w.count <= kMaxWords) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        if (at == line.size()) break;
        const std::size_t begin = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        if (w.count < kMaxWords) w.word[w.count] = line.substr(begin, at - begin);
        ++w.count;
    }
    return w;
}

// How long the header is and how many element and property lines it has, read without keeping
// any of it: up to and with the first line whose first word is "end_header", or the whole file.
struct HeaderExtent {
    std::uint64_t bytes = 0;
    std::size_t elements = 0;
    std::size_t properties = 0;
};

HeaderExtent measureHeader(PlyInput& input) {
    // The first line is "ply".
    std::string first;
    int c = input.get();
    // Five characters are enough to decide: "ply" with a carriage return makes four, so a longer
    // first line is refused without being read to its end.
    while (c != -1 && c != '\n' && first.size() < 5) {
        first += char(c);
        c = input.get();
    }
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // A file that ends right after "ply" passes here and is refused by the parser for its missing
    // end_header line.
    if (first != "ply" || (c != '\n' && c != -1)) throw PlyError(input.path() + ": not a PLY file");

    // The other lines by their first word, which is kept only as far as a keyword goes.
    HeaderExtent extent;
    constexpr std::size_t kKeyword = 10; // "end_header"
    while (c != -1) {
        char word[kKeyword + 1];
        std::size_t length = 0;
        c = input.get();
        while (c != -1 && c != '\n' && isSpace(c))
            c = input.get();
        while (c != -1 && c != '\n' && !isSpace(c)) {
            if (length <= kKeyword) word[length] = char(c);
            ++length;
            c = input.get();
        }
        while (c != -1 && c != '\n')
            c = input.get();
        // A word of more than ten characters becomes an empty view, which equals no keyword;
        // `word` holds only its beginning.
        const std::string_view first(word, length <= kKeyword ? length : 0);
        if (first == "element") ++extent.elements;
        if (first == "property") ++extent.properties;
        if (first == "end_header") break;
    }
    extent.bytes = input.offset();
    // Name offsets and lengths are held in 32 bits, so the text must not outgrow them.
    if (extent.bytes > std::numeric_limits<std::uint32_t>::max())
        throw PlyError(input.path() + ": the header is longer than 4 GiB");
    return extent;
}

// The lines of the header in turn, into `header`.
class HeaderParser {
public:
    HeaderParser(PlyHeader& header, const std::string& path) : header_(header), path_(path) {}

    void parse() {
        const std::string_view text = header_.text;
        std::size_t at = 0;
        while (at < text.size() && !ended_) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            at = end + 1;
            ++lineNumber_;
            // measureHeader has already checked the first line, but it still counts towards the
            // line numbers in messages.
            if (lineNumber_ > 1) parseLine(line);
        }
        // Checked once the lines are through, because the format line and the vertex element may
        // stand anywhere before end_header.
        if (!ended_) throw PlyError(path_ + ": the header has no end_header line");
        if (!haveFormat_) throw PlyError(path_ + ": the header has no format line");
        if (!haveVertex_) throw PlyError(path_ + ": no vertex element");
    }

private:
    void parseLine(std::string_view line) {
        const Words w = words(line);
        // Words are split by the same isSpace as in measureHeader, so that both passes agree on
        // which line ends the header and on how many elements and properties to reserve. Blank
        // lines are passed over like comments.
        if (w.count == 0 || w.word[0] == "comment" || w.word[0] == "obj_info") return;
        if (w.word[0] == "end_header")
            ended_ = true;
        else if (w.word[0] == "format")
            parseFormat(w);
        else if (w.word[0] == "element")
            parseElement(w);
        else if (w.word[0] == "property")
            parseProperty(w);
        else
            throw fail("unknown header line " + plyQuoted(line));
    }

    void parseFormat(const Words& w) {
        if (w.count != 3 || w.word[2] != "1.0") throw fail("unknown format line");
        if (w.word[1] == "ascii")
            header_.format = PlyFormat::Ascii;
        else if (w.word[1] == "binary_little_endian")
            header_.format = PlyFormat::BinaryLittleEndian;
        else if (w.word[1] == "binary_big_endian")
            throw fail("binary big-endian PLY files are not read; convert the file to ASCII "
                       "or binary little-endian");
        else
            throw fail("unknown format " + plyExcerpt(w.word[1]));
        haveFormat_ = true;
    }

    void parseElement(const Words& w) {
        if (w.count != 3) throw fail("expected element NAME COUNT");
        PlyElement e;
        e.nameAt = offsetOf(w.word[1]);
        e.nameLength = std::uint32_t(w.word[1].size());
        // The element's properties start where the list now ends, and parseProperty adds only to
        // the last element, so each run stays contiguous: three vertex properties followed by one
        // face list give starts of 0 and 3.
        e.firstProperty = std::uint32_t(header_.properties.size());
        const char* last = w.word[2].data() + w.word[2].size();
        const std::from_chars_result r = std::from_chars(w.word[2].data(), last, e.count);
        // from_chars stops at the first character it cannot use, so "12x" leaves r.ptr short of
        // `last`; a count too large for its type sets r.ec instead. Both are refused.
        if (r.ec != std::errc() || r.ptr != last)
            throw fail("element count " + plyQuoted(w.word[2]) + " is not a whole number");
        if (w.word[1] == "vertex") {
            // Taken before the push_back below, so the size is the index this element is about to
            // get.
            header_.vertex = header_.elements.size();
            haveVertex_ = true;
        }
        header_.elements.push_back(e);
    }

    void parseProperty(const Words& w) {
        if (header_.elements.empty()) throw fail("a property before any element");
        PlyProperty p;
        std::string_view name;
        if (w.count == 5 && w.word[1] == "list") {
            p.isList = true;
            if (!plyTypeNamed(w.word[2], p.countType) || !plyTypeNamed(w.word[3], p.type))
                throw fail("unknown list property types");
            if (!plyTypeIsInteger(p.countType)) throw fail("a list count must be an integer type");
            name = w.word[4];
        } else if (w.count == 3) {
            if (!plyTypeNamed(w.word[1], p.type))
                throw fail("unknown property type " + plyExcerpt(w.word[1]));
            name = w.word[2];
        } else {
            throw fail("expected property TYPE NAME or property list COUNT ITEM NAME");
        }
        p.nameAt = offsetOf(name);
        p.nameLength = std::uint32_t(name.size());
        header_.properties.push_back(p);
        // Keeps the element's run in step with the list; a property appended without this would be
        // left out of its element.
        ++header_.elements.back().propertyCount;
    }

    // `word` must be a view into header_.text, as the words of its lines are, and the text must
    // not be changed while parsing. Unlike a view, the offset stays valid when the header is moved
    // or copied.
    std::uint32_t offsetOf(std::string_view word) const {
        return std::uint32_t(word.data() - header_.text.data());
    }

    PlyError fail(const std::string& why) const {
        return PlyError(path_ + ":" + std::to_string(lineNumber_) + ": " + why);
    }

    // Both are held by reference, so the header and the path must outlive the parser.
    PlyHeader& header_;
    const std::string& path_;
    std::size_t lineNumber_ = 0;
    bool ended_ = false;
    bool haveFormat_ = false;
    bool haveVertex_ = false;
};

} // namespace

PlyHeader readPlyHeader(PlyInput& input) {
    // Measured first, so that the text and the lists are allocated once at their size.
    const HeaderExtent extent = measureHeader(input);
    PlyHeader header;
    header.text.resize(std::size_t(extent.bytes));
    header.elements.reserve(extent.elements);
    header.properties.reserve(extent.properties);
    input.rewind();
    if (!input.read(header.text.data(), header.text.size()))
        throw PlyError(input.path() + ": the file changed while it was read");

    HeaderParser(header, input.path()).parse();
    return header;
}

} // namespace qzpc
