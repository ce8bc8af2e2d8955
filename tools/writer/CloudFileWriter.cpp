#include "writer/CloudFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qzwrite {

namespace {

constexpr std::size_t kTextFieldSize = 32;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putF32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    std::uint8_t field[kTextFieldSize] = {};
    std::memcpy(field, text.data(), text.size() < kTextFieldSize ? text.size() : kTextFieldSize);
    out.insert(out.end(), field, field + kTextFieldSize);
}

// Nine significant digits read back to the same float. The XML reader knows no words for the
// infinities, but reads a number beyond the float range as one.
std::string floatText(float f) {
    if (std::isinf(f)) return f > 0 ? "1e+39" : "-1e+39";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
    return buffer;
}

std::string escaped(const std::string& text) {
    std::string out;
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
    return out;
}

std::string vecXml(const char* name, const float* v) {
    return std::string("<") + name + "><x>" + floatText(v[0]) + "</x><y>" + floatText(v[1]) +
           "</y><z>" + floatText(v[2]) + "</z></" + name + ">";
}

std::uint32_t sampleSize(const Sample& s) {
    return s.size.value_or(static_cast<std::uint32_t>(s.values.size()));
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPrintableAscii(char c) { return c >= 0x20 && c <= 0x7e; }

// A name that an XML parser takes as an element name, in plain ASCII.
bool isElementName(const std::string& name) {
    if (name.empty() || !(isAsciiLetter(name[0]) || name[0] == '_')) return false;
    for (char c : name)
        if (!(isAsciiLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The XML reader keeps at most 31 characters of a text, and the parser would reject or change
// control characters and bytes that are no valid UTF-8.
void checkText(const char* what, const std::string& text, std::vector<std::string>& problems) {
    if (text.size() >= kTextFieldSize)
        problems.push_back(std::string(what) + " \"" + text + "\" is longer than 31 characters");
    for (char c : text) {
        if (!isPrintableAscii(c)) {
            problems.push_back(std::string(what) + " holds characters other than printable ASCII");
            return;
        }
    }
}

void checkFloats(const char* what, const float* v, std::size_t n,
                 std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(v[i])) {
            problems.push_back(std::string(what) + " holds NaN, which XML files cannot carry");
            return;
        }
    }
}

} // namespace

std::vector<Variable> floatArrayVariables(std::uint32_t valueCount) {
    return {{"position", 7, 3},
            {"index", 4, 1},
            {"normal", 7, 3},
            {"size", 4, 1},
            {"values", 7, valueCount}};
}

Cloud makeFloatArrayCloud(std::uint32_t valueCount) {
    Cloud cloud;
    cloud.header.variables = floatArrayVariables(valueCount);
    return cloud;
}

std::uint32_t valuesCount(const Header& header) {
    for (const Variable& v : header.variables)
        if (v.name == "values") return v.count;
    return 0;
}

std::uint32_t floatArrayRecordSize(std::uint32_t valueCount) { return 32 + 4 * valueCount; }

std::vector<std::uint8_t> encodeBinary(const Cloud& cloud) {
    const Header& h = cloud.header;
    std::vector<std::uint8_t> out;
    putU32(out, h.version);
    putText(out, h.description);
    putText(out, h.type);
    putU32(out, h.typeId);
    putU32(out, h.compression);
    for (float f : h.boxMin)
        putF32(out, f);
    for (float f : h.boxMax)
        putF32(out, f);
    for (float f : h.matrix)
        putF32(out, f);
    putU32(out, h.pointCount.value_or(static_cast<std::uint32_t>(cloud.samples.size())));
    putU32(out, h.pointSize.value_or(floatArrayRecordSize(valuesCount(h))));
    putU32(out, h.variableCount.value_or(static_cast<std::uint32_t>(h.variables.size())));
    for (const Variable& v : h.variables) {
        putText(out, v.name);
        putU32(out, v.typeCode);
        putU32(out, v.count);
    }
    for (const Sample& s : cloud.samples) {
        for (float f : s.position)
            putF32(out, f);
        putU32(out, s.index);
        for (float f : s.normal)
            putF32(out, f);
        putU32(out, sampleSize(s));
        for (float f : s.values)
            putF32(out, f);
    }
    return out;
}

std::string encodeXml(const Cloud& cloud) {
    const Header& h = cloud.header;
    std::string x = "<?xml version=\"1.0\"?>\n<pointcloud>\n<header>\n";
    x += "<version>" + std::to_string(h.version) + "</version>\n";
    x += "<description>" + escaped(h.description) + "</description>\n";
    x += "<type>" + escaped(h.type) + "</type>\n";
    x += "<typeId>" + std::to_string(h.typeId) + "</typeId>\n";
    x += "<compression>" + std::to_string(h.compression) + "</compression>\n";
    x += vecXml("boundingBoxMinCorner", h.boxMin) + "\n";
    x += vecXml("boundingBoxMaxCorner", h.boxMax) + "\n";
    x += "<objectToWorldMatrix>";
    for (float f : h.matrix)
        x += "<f>" + floatText(f) + "</f>";
    x += "</objectToWorldMatrix>\n";
    x += "<pointSize>" +
         std::to_string(h.pointSize.value_or(floatArrayRecordSize(valuesCount(h)))) +
         "</pointSize>\n";
    for (const Variable& v : h.variables) {
        x += "<variableDefinition><variableName>" + escaped(v.name) +
             "</variableName><dataTypeSize>" + std::to_string(v.typeCode) +
             "</dataTypeSize><dataTypeCount>" + std::to_string(v.count) +
             "</dataTypeCount></variableDefinition>\n";
    }
    x += "</header>\n<body>\n";
    for (const Sample& s : cloud.samples) {
        x += "<" + h.type + ">" + vecXml("position", s.position) + vecXml("normal", s.normal);
        x += "<index>" + std::to_string(s.index) + "</index>";
        x += "<size>" + std::to_string(sampleSize(s)) + "</size><values>";
        for (float f : s.values)
            x += "<f>" + floatText(f) + "</f>";
        x += "</values></" + h.type + ">\n";
    }
    x += "</body>\n</pointcloud>\n";
    return x;
}

std::vector<std::string> xmlProblems(const Cloud& cloud) {
    const Header& h = cloud.header;
    std::vector<std::string> problems;
    if (!isElementName(h.type))
        problems.push_back("type \"" + h.type + "\" cannot name the sample elements");
    checkText("type", h.type, problems);
    checkText("description", h.description, problems);
    for (const Variable& v : h.variables) {
        checkText("variable name", v.name, problems);
        if (v.name.find_first_of(" \t\n\r") != std::string::npos)
            problems.push_back("variable name \"" + v.name + "\" is more than one word");
    }
    if (h.variableCount && *h.variableCount != h.variables.size())
        problems.push_back("variable count " + std::to_string(*h.variableCount) + " differs from " +
                           std::to_string(h.variables.size()) + " variable definitions");
    checkFloats("the header's bounding box", h.boxMin, 3, problems);
    checkFloats("the header's bounding box", h.boxMax, 3, problems);
    checkFloats("the object-to-world matrix", h.matrix, 16, problems);
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        const Sample& s = cloud.samples[i];
        const std::string what = "sample " + std::to_string(i);
        checkFloats(what.c_str(), s.position, 3, problems);
        checkFloats(what.c_str(), s.normal, 3, problems);
        checkFloats(what.c_str(), s.values.data(), s.values.size(), problems);
        if (sampleSize(s) != s.values.size())
            problems.push_back(what + " has size " + std::to_string(sampleSize(s)) + " but " +
                               std::to_string(s.values.size()) + " values");
    }
    return problems;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void writeCloud(const std::string& path, const Cloud& cloud) {
    const bool xml = path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
    if (xml)
        writeFile(path, encodeXml(cloud));
    else
        writeFile(path, encodeBinary(cloud));
}

} // namespace qzwrite
