#include "writer/CloudEncoding.h"

#include "writer/BinaryRecords.h"

#include "io/FileFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qz {

namespace {

void appendBits(std::string& out, std::uint32_t bits) {
    char bytes[4];
    out.append(bytes, encodeBinaryUnsigned(bytes, bits));
}

// Floats as little-endian 32-bit patterns: copied as they are on a little-endian host.
void appendFloats(std::string& out, const float* values, std::size_t count) {
    if (kLittleEndianHost) {
        out.append(reinterpret_cast<const char*>(values), 4 * count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        appendBits(out, floatBits(values[i]));
}

void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

void appendElement(std::string& out, const char* name, const std::string& text) {
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += '>';
}

void appendXmlVec(std::string& out, const char* name, const float* v) {
    out += '<';
    out += name;
    out += '>';
    appendElement(out, "x", xmlFloatText(v[0]));
    appendElement(out, "y", xmlFloatText(v[1]));
    appendElement(out, "z", xmlFloatText(v[2]));
    out += "</";
    out += name;
    out += '>';
}

// The two corner lines, without blanks after them.
std::string xmlBoxLines(const float boxMin[3], const float boxMax[3]) {
    std::string lines;
    appendXmlVec(lines, "boundingBoxMinCorner", boxMin);
    lines += '\n';
    appendXmlVec(lines, "boundingBoxMaxCorner", boxMax);
    return lines;
}

// The lines with six numbers of the longest text.
std::size_t xmlBoxWidth() {
    static const std::size_t width = [] {
        const float zeros[3] = {0, 0, 0};
        return xmlBoxLines(zeros, zeros).size() + 6 * (kXmlLongestFloatText - 1);
    }();
    return width;
}

} // namespace

std::vector<FileVariable> floatArrayVariables(std::uint32_t valueCount) {
    using format::kFloatTypeCode;
    using format::kUnsignedTypeCode;
    return {{"position", kFloatTypeCode, 3},
            {"index", kUnsignedTypeCode, 1},
            {"normal", kFloatTypeCode, 3},
            {"size", kUnsignedTypeCode, 1},
            {std::string(format::kValuesVariable), kFloatTypeCode, valueCount}};
}

FileHeaderFields floatArrayHeader(std::uint32_t valueCount) {
    FileHeaderFields header;
    header.version = format::kCurrentVersion;
    header.description = std::string(format::kSignature);
    header.type = std::string(format::kFloatArrayType);
    header.typeId = format::kFloatArrayTypeId;
    header.variables = floatArrayVariables(valueCount);
    header.variableCount = static_cast<std::uint32_t>(header.variables.size());
    header.pointSize = static_cast<std::uint32_t>(format::floatArrayRecordSize(valueCount));
    return header;
}

void appendBinaryUnsigned(std::string& out, std::uint32_t value) { appendBits(out, value); }

void appendBinaryText(std::string& out, const std::string& text) {
    char field[format::kTextFieldSize] = {};
    std::memcpy(field, text.data(), std::min(text.size(), format::kTextFieldSize));
    out.append(field, format::kTextFieldSize);
}

void appendBinaryBox(std::string& out, const float boxMin[3], const float boxMax[3]) {
    appendFloats(out, boxMin, 3);
    appendFloats(out, boxMax, 3);
}

void appendBinaryHeader(std::string& out, const FileHeaderFields& h) {
    appendBits(out, h.version);
    appendBinaryText(out, h.description);
    appendBinaryText(out, h.type);
    appendBits(out, h.typeId);
    appendBits(out, h.compression);
    appendBinaryBox(out, h.boxMin, h.boxMax);
    appendFloats(out, h.matrix, 16);
    appendBits(out, h.pointCount);
    appendBits(out, h.pointSize);
    appendBits(out, h.variableCount);
    for (const FileVariable& v : h.variables) {
        appendBinaryText(out, v.name);
        appendBits(out, v.typeCode);
        appendBits(out, v.count);
    }
}

char* encodeBinaryRecords(char* out, const RecordArrays& a, std::size_t count) {
    const auto size = static_cast<std::uint32_t>(a.valueCount);
    for (std::size_t i = 0; i < count; ++i) {
        out = encodeBinaryFloats(out, a.positions + 3 * i, 3);
        out = encodeBinaryUnsigned(out, a.firstIndex + static_cast<std::uint32_t>(i));
        out = encodeBinaryFloats(out, a.normals + 3 * i, 3);
        out = encodeBinaryUnsigned(out, size);
        out = encodeBinaryFloats(out, a.values + a.valueCount * i, a.valueCount);
    }
    return out;
}

void appendBinaryRecord(std::string& out, const FileRecord& r) {
    char start[format::kFloatArrayRecordFixedSize];
    out.append(start, encodeBinaryRecordStart(start, r));
    appendFloats(out, r.values, r.valueCount);
}

std::string xmlFloatText(float value) {
    if (std::isinf(value)) return value > 0 ? "1e+39" : "-1e+39";
    // The shortest text that reads back to the same float, fixed or scientific, whichever is
    // shorter; to_chars never looks at the locale.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

bool holdsNaN(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::isnan(values[i])) return true;
    return false;
}

std::string xmlBoxText(const float boxMin[3], const float boxMax[3]) {
    std::string text = xmlBoxLines(boxMin, boxMax);
    text.resize(std::max(text.size(), xmlBoxWidth()), ' ');
    return text;
}

void appendXmlHeader(std::string& out, const FileHeaderFields& h, XmlBoxPlace* boxPlace) {
    out += "<?xml version=\"1.0\"?>\n<pointcloud>\n<header>\n";
    appendElement(out, "version", std::to_string(h.version));
    out += "\n<description>";
    appendEscaped(out, h.description);
    out += "</description>\n<type>";
    appendEscaped(out, h.type);
    out += "</type>\n";
    appendElement(out, "typeId", std::to_string(h.typeId));
    out += '\n';
    appendElement(out, "compression", std::to_string(h.compression));
    out += '\n';
    if (boxPlace) {
        boxPlace->offset = out.size();
        out += xmlBoxText(h.boxMin, h.boxMax);
        boxPlace->width = out.size() - boxPlace->offset;
    } else {
        out += xmlBoxLines(h.boxMin, h.boxMax);
    }
    out += "\n<objectToWorldMatrix>";
    for (float f : h.matrix)
        appendElement(out, "f", xmlFloatText(f));
    out += "</objectToWorldMatrix>\n";
    appendElement(out, "pointSize", std::to_string(h.pointSize));
    out += '\n';
    for (const FileVariable& v : h.variables) {
        out += "<variableDefinition><variableName>";
        appendEscaped(out, v.name);
        out += "</variableName>";
        appendElement(out, "dataTypeSize", std::to_string(v.typeCode));
        appendElement(out, "dataTypeCount", std::to_string(v.count));
        out += "</variableDefinition>\n";
    }
    out += "</header>\n<body>\n";
}

void appendXmlRecord(std::string& out, const std::string& type, const FileRecord& r) {
    out += '<';
    out += type;
    out += '>';
    appendXmlVec(out, "position", r.position);
    appendXmlVec(out, "normal", r.normal);
    appendElement(out, "index", std::to_string(r.index));
    appendElement(out, "size", std::to_string(r.size));
    out += "<values>";
    for (std::size_t i = 0; i < r.valueCount; ++i)
        appendElement(out, "f", xmlFloatText(r.values[i]));
    out += "</values></";
    out += type;
    out += ">\n";
}

void appendXmlEnd(std::string& out) { out += "</body>\n</pointcloud>\n"; }

} // namespace qz
