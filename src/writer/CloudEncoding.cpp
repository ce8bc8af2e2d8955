/*
 * Encodes a header and float-array records in two forms, little-endian binary and XML text. The
 * append functions add to the end of the caller's string and encodeBinaryRecords fills the
 * caller's buffer, so the calls must come in file order: header, records, and for XML appendXmlEnd
 * last. The only state kept between calls is a cached width for the padded XML box.
 */
#include "writer/CloudEncoding.h"

#include "writer/BinaryRecords.h"

#include "io/FileFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace qz {

namespace {

void appendBits(std::string& out, std::uint32_t bits) {
    char bytes[4];
    // The encoder returns the end of what it wrote, so the two pointers form the range to append:
    // 0x01020304 goes out as 04 03 02 01.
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

// Works on one input character at a time, so the ampersand of a replacement is never escaped
// again. Quotes pass unchanged, which suits element content but not attribute values.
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

void appendStartTag(std::string& out, std::string_view name) {
    out += '<';
    out += name;
    out += '>';
}

void appendEndTag(std::string& out, std::string_view name) {
    out += "</";
    out += name;
    out += '>';
}

// Puts text in as it is, which suits numbers; free text goes through appendEscapedElement.
void appendElement(std::string& out, std::string_view name, const std::string& text) {
    appendStartTag(out, name);
    out += text;
    appendEndTag(out, name);
}

void appendEscapedElement(std::string& out, std::string_view name, const std::string& text) {
    appendStartTag(out, name);
    appendEscaped(out, text);
    appendEndTag(out, name);
}

void appendXmlVec(std::string& out, std::string_view name, const float* v) {
    appendStartTag(out, name);
    for (std::size_t i = 0; i < 3; ++i)
        appendElement(out, format::xml::kVec3Elements[i], xmlFloatText(v[i]));
    appendEndTag(out, name);
}

void appendXmlFloats(std::string& out, std::string_view name, const float* values,
                     std::size_t count) {
    appendStartTag(out, name);
    for (std::size_t i = 0; i < count; ++i)
        appendElement(out, format::xml::kListEntryElement, xmlFloatText(values[i]));
    appendEndTag(out, name);
}

// The two corner lines, without blanks after them.
std::string xmlBoxLines(const float boxMin[3], const float boxMax[3]) {
    std::string lines;
    appendXmlVec(lines, format::kBoxMinField, boxMin);
    lines += '\n';
    appendXmlVec(lines, format::kBoxMaxField, boxMax);
    return lines;
}

// The lines with six numbers of the longest text.
std::size_t xmlBoxWidth() {
    // Each zero prints as one character, so making room for the longest text adds
    // kXmlLongestFloatText - 1 for each of the six numbers.
    static const std::size_t width = [] {
        const float zeros[3] = {0, 0, 0};
        return xmlBoxLines(zeros, zeros).size() + 6 * (kXmlLongestFloatText - 1);
    }();
    return width;
}

} // namespace

std::vector<FileVariable> floatArrayVariables(std::uint32_t valueCount) {
    std::vector<FileVariable> variables;
    for (const format::RecordVariable& v : format::kFloatArrayFixedVariables)
        variables.push_back({std::string(v.name), v.typeCode, v.count});
    variables.push_back({std::string(format::kValuesVariable), format::kFloatTypeCode, valueCount});
    return variables;
}

// Fills in just the fields that follow from valueCount; the others, pointCount among them, are
// left for the caller.
FileHeaderFields floatArrayHeader(std::uint32_t valueCount) {
    FileHeaderFields header;
    header.variables = floatArrayVariables(valueCount);
    header.variableCount = static_cast<std::uint32_t>(header.variables.size());
    header.pointSize = static_cast<std::uint32_t>(format::floatArrayRecordSize(valueCount));
    return header;
}

void appendBinaryUnsigned(std::string& out, std::uint32_t value) { appendBits(out, value); }

void appendBinaryText(std::string& out, const std::string& text) {
    char field[format::kTextFieldSize] = {};
    // Text longer than the field is cut, and shorter text leaves zeros behind it; text that fills
    // the field has no closing zero.
    std::memcpy(field, text.data(), std::min(text.size(), format::kTextFieldSize));
    out.append(field, format::kTextFieldSize);
}

void appendBinaryBox(std::string& out, const float boxMin[3], const float boxMax[3]) {
    appendFloats(out, boxMin, 3);
    appendFloats(out, boxMax, 3);
}

// The text fields have a fixed size, so the box starts 12 + 2 * kTextFieldSize bytes into the
// header however long the texts are. variableCount is written from its own field and must match
// h.variables, since the entries follow it without an end mark.
void appendBinaryHeader(std::string& out, const FileHeaderFields& h) {
    appendBits(out, h.version);
    appendBinaryText(out, h.description);
    appendBinaryText(out, h.type);
    appendBits(out, h.typeId);
    appendBits(out, h.compression);
    appendBinaryBox(out, h.boxMin, h.boxMax);
    appendFloats(out, h.matrix.data(), h.matrix.size());
    appendBits(out, h.pointCount);
    appendBits(out, h.pointSize);
    appendBits(out, h.variableCount);
    for (const FileVariable& v : h.variables) {
        appendBinaryText(out, v.name);
        appendBits(out, v.typeCode);
        appendBits(out, v.count);
    }
}

// The buffer needs 32 + 4 * valueCount bytes for each record. With valueCount 2 and count 3 that
// is 120 bytes, and record 1 takes positions 3 to 5, values 2 and 3 and index firstIndex + 1.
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
    // Must hold the 32 bytes that encodeBinaryRecordStart writes: 12 + 4 + 12 + 4.
    char start[format::kFloatArrayRecordFixedSize];
    out.append(start, encodeBinaryRecordStart(start, r));
    appendFloats(out, r.values, r.valueCount);
}

std::string xmlFloatText(float value) {
    // An infinity becomes a number beyond the largest float, about 3.4e38, so the text stays
    // numeric. A NaN is not caught here and would come out as nan text; holdsNaN lets a caller
    // detect it first.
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
    // Padding gives every box the same length, so the text of another box fits the same bytes
    // later. The max keeps resize from cutting the lines.
    text.resize(std::max(text.size(), xmlBoxWidth()), ' ');
    return text;
}

void appendXmlHeader(std::string& out, const FileHeaderFields& h, XmlBoxPlace* boxPlace) {
    out += "<?xml version=\"1.0\"?>\n";
    appendStartTag(out, format::xml::kRootElement);
    out += '\n';
    appendStartTag(out, format::xml::kHeaderElement);
    out += '\n';
    appendElement(out, format::kVersionField, std::to_string(h.version));
    out += '\n';
    appendEscapedElement(out, format::kDescriptionField, h.description);
    out += '\n';
    appendEscapedElement(out, format::kTypeField, h.type);
    out += '\n';
    appendElement(out, format::kTypeIdField, std::to_string(h.typeId));
    out += '\n';
    appendElement(out, format::kCompressionField, std::to_string(h.compression));
    out += '\n';
    if (boxPlace) {
        // Counted from the start of out, so whatever out held before the call is included.
        boxPlace->offset = out.size();
        out += xmlBoxText(h.boxMin, h.boxMax);
        boxPlace->width = out.size() - boxPlace->offset;
    } else {
        out += xmlBoxLines(h.boxMin, h.boxMax);
    }
    out += '\n';
    appendXmlFloats(out, format::kMatrixField, h.matrix.data(), h.matrix.size());
    out += '\n';
    appendElement(out, format::kPointSizeField, std::to_string(h.pointSize));
    out += '\n';
    for (const FileVariable& v : h.variables) {
        appendStartTag(out, format::xml::kVariableDefinitionElement);
        appendEscapedElement(out, format::xml::kVariableNameElement, v.name);
        appendElement(out, format::xml::kDataTypeSizeElement, std::to_string(v.typeCode));
        appendElement(out, format::xml::kDataTypeCountElement, std::to_string(v.count));
        appendEndTag(out, format::xml::kVariableDefinitionElement);
        out += '\n';
    }
    appendEndTag(out, format::xml::kHeaderElement);
    out += '\n';
    // Stays open, like the root element, until appendXmlEnd closes both after the last record.
    appendStartTag(out, format::xml::kBodyElement);
    out += '\n';
}

// The type becomes the tag name unescaped, so it has to be a valid element name. The order differs
// from the binary record, where index comes before normal.
void appendXmlRecord(std::string& out, const std::string& type, const FileRecord& r) {
    appendStartTag(out, type);
    appendXmlVec(out, format::kPositionField, r.position);
    appendXmlVec(out, format::kNormalField, r.normal);
    appendElement(out, format::kIndexField, std::to_string(r.index));
    appendElement(out, format::kSizeField, std::to_string(r.size));
    appendXmlFloats(out, format::kValuesField, r.values, r.valueCount);
    appendEndTag(out, type);
    out += '\n';
}

void appendXmlEnd(std::string& out) {
    appendEndTag(out, format::xml::kBodyElement);
    out += '\n';
    appendEndTag(out, format::xml::kRootElement);
    out += '\n';
}

} // namespace qz
