#include "PlyReader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qzpc {

namespace {

enum class Format { Ascii, BinaryLittleEndian };

enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct Property {
    std::string name;
    ScalarType type = ScalarType::Float32;
    bool isList = false;
    ScalarType countType = ScalarType::UInt8;
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

// Both spellings of each type: the original names and the sized ones.
bool scalarType(const std::string& name, ScalarType& type) {
    static const struct {
        const char* a;
        const char* b;
        ScalarType type;
    } kTypes[] = {
        {"char", "int8", ScalarType::Int8},        {"uchar", "uint8", ScalarType::UInt8},
        {"short", "int16", ScalarType::Int16},     {"ushort", "uint16", ScalarType::UInt16},
        {"int", "int32", ScalarType::Int32},       {"uint", "uint32", ScalarType::UInt32},
        {"float", "float32", ScalarType::Float32}, {"double", "float64", ScalarType::Float64}};
    for (const auto& t : kTypes) {
        if (name == t.a || name == t.b) {
            type = t.type;
            return true;
        }
    }
    return false;
}

std::size_t typeSize(ScalarType type) {
    switch (type) {
    case ScalarType::Int8:
    case ScalarType::UInt8:
        return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16:
        return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32:
        return 4;
    case ScalarType::Float64:
        return 8;
    }
    return 4;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The bytes after the header, read as a stream of values.
class Body {
public:
    Body(const std::string& data, std::size_t start, Format format, const std::string& path)
        : data(data), at(start), format(format), path(path) {}

    double read(ScalarType type, const std::string& where) {
        return format == Format::Ascii ? readAscii(type, where) : readBinary(type, where);
    }

private:
    double readAscii(ScalarType type, const std::string& where) {
        while (at < data.size() && std::strchr(" \t\r\n", data[at]))
            ++at;
        const std::size_t begin = at;
        while (at < data.size() && !std::strchr(" \t\r\n", data[at]))
            ++at;
        if (begin == at) throw PlyError(path + ": the file ends inside " + where);
        const char* first = data.data() + begin;
        const char* last = data.data() + at;
        if (*first == '+') ++first;
        double value = 0.0;
        std::from_chars_result r;
        if (type == ScalarType::Float32 || type == ScalarType::Float64) {
            r = std::from_chars(first, last, value);
        } else {
            long long integer = 0;
            r = std::from_chars(first, last, integer);
            value = static_cast<double>(integer);
        }
        if (r.ec != std::errc() || r.ptr != last)
            throw PlyError(path + ": \"" + std::string(data.data() + begin, at - begin) + "\" in " +
                           where + " is not a number");
        return value;
    }

    double readBinary(ScalarType type, const std::string& where) {
        const std::size_t n = typeSize(type);
        if (data.size() - at < n) throw PlyError(path + ": the file ends inside " + where);
        unsigned char b[8];
        std::memcpy(b, data.data() + at, n);
        at += n;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i)
            bits |= std::uint64_t(b[i]) << (8 * i);
        switch (type) {
        case ScalarType::Int8:
            return static_cast<std::int8_t>(bits);
        case ScalarType::UInt8:
            return static_cast<std::uint8_t>(bits);
        case ScalarType::Int16:
            return static_cast<std::int16_t>(bits);
        case ScalarType::UInt16:
            return static_cast<std::uint16_t>(bits);
        case ScalarType::Int32:
            return static_cast<std::int32_t>(bits);
        case ScalarType::UInt32:
            return static_cast<std::uint32_t>(bits);
        case ScalarType::Float32: {
            const std::uint32_t b32 = static_cast<std::uint32_t>(bits);
            float f;
            std::memcpy(&f, &b32, 4);
            return f;
        }
        case ScalarType::Float64: {
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        }
        return 0.0;
    }

    const std::string& data;
    std::size_t at;
    Format format;
    const std::string& path;
};

} // namespace

const std::vector<double>* PlyVertices::column(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return &columns[i];
    return nullptr;
}

PlyVertices readPly(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PlyError("cannot open " + path);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw PlyError(path + ": read error");

    // The header: lines up to "end_header".
    std::size_t at = 0;
    std::size_t lineNumber = 0;
    auto nextLine = [&](std::string& line) {
        if (at >= data.size()) return false;
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1 > data.size() ? data.size() : end + 1;
        ++lineNumber;
        return true;
    };
    auto fail = [&](const std::string& why) {
        return PlyError(path + ":" + std::to_string(lineNumber) + ": " + why);
    };

    std::string line;
    if (!nextLine(line) || line != "ply") throw PlyError(path + ": not a PLY file");
    bool haveFormat = false;
    bool ended = false;
    Format format = Format::Ascii;
    std::vector<Element> elements;
    while (!ended && nextLine(line)) {
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header") {
            ended = true;
        } else if (w[0] == "format") {
            if (w.size() != 3 || w[2] != "1.0") throw fail("unknown format line");
            if (w[1] == "ascii")
                format = Format::Ascii;
            else if (w[1] == "binary_little_endian")
                format = Format::BinaryLittleEndian;
            else if (w[1] == "binary_big_endian")
                throw fail("binary big-endian PLY files are not read; convert the file to ASCII "
                           "or binary little-endian");
            else
                throw fail("unknown format " + w[1]);
            haveFormat = true;
        } else if (w[0] == "element") {
            if (w.size() != 3) throw fail("expected element NAME COUNT");
            Element e;
            e.name = w[1];
            const std::from_chars_result r =
                std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
            if (r.ec != std::errc() || r.ptr != w[2].data() + w[2].size())
                throw fail("element count \"" + w[2] + "\" is not a whole number");
            elements.push_back(e);
        } else if (w[0] == "property") {
            if (elements.empty()) throw fail("a property before any element");
            Property p;
            if (w.size() == 5 && w[1] == "list") {
                p.isList = true;
                if (!scalarType(w[2], p.countType) || !scalarType(w[3], p.type))
                    throw fail("unknown list property types");
                if (p.countType == ScalarType::Float32 || p.countType == ScalarType::Float64)
                    throw fail("a list count must be an integer type");
                p.name = w[4];
            } else if (w.size() == 3) {
                if (!scalarType(w[1], p.type)) throw fail("unknown property type " + w[1]);
                p.name = w[2];
            } else {
                throw fail("expected property TYPE NAME or property list COUNT ITEM NAME");
            }
            elements.back().properties.push_back(p);
        } else {
            throw fail("unknown header line \"" + line + "\"");
        }
    }
    if (!ended) throw PlyError(path + ": the header has no end_header line");
    if (!haveFormat) throw PlyError(path + ": the header has no format line");

    const Element* vertex = nullptr;
    for (const Element& e : elements)
        if (e.name == "vertex") vertex = &e;
    if (!vertex) throw PlyError(path + ": no vertex element");

    // Every element's entries in turn; only the vertex element's scalars are kept. A count is
    // taken at its word only as far as the file can hold it.
    PlyVertices result;
    for (const Property& p : vertex->properties) {
        if (p.isList) continue;
        result.names.push_back(p.name);
        result.columns.emplace_back();
    }
    Body body(data, at, format, path);
    const std::uint64_t bodyBytes = data.size() - at;
    for (const Element& e : elements) {
        const bool keep = &e == vertex;
        if (e.count > bodyBytes)
            throw PlyError(path + ": element " + e.name + " announces " + std::to_string(e.count) +
                           " entries, more than the file can hold");
        if (keep) {
            result.count = static_cast<std::size_t>(e.count);
            for (std::vector<double>& c : result.columns)
                c.reserve(result.count);
        }
        if (e.properties.empty()) continue;
        for (std::uint64_t i = 0; i < e.count; ++i) {
            const std::string where = e.name + " " + std::to_string(i);
            std::size_t column = 0;
            for (const Property& p : e.properties) {
                if (p.isList) {
                    const double items = body.read(p.countType, where);
                    if (items < 0 || items > static_cast<double>(bodyBytes))
                        throw PlyError(path + ": list " + p.name + " of " + where +
                                       " has a bad length");
                    for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(items); ++k)
                        body.read(p.type, where);
                    continue;
                }
                const double value = body.read(p.type, where);
                if (keep) result.columns[column++].push_back(value);
            }
        }
    }
    return result;
}

} // namespace qzpc
