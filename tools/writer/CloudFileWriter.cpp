#include "writer/CloudFileWriter.h"

#include "io/FileFormat.h"
#include "writer/CloudEncoding.h"
#include "writer/StagedFile.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace qzwrite {

namespace {

std::uint32_t sampleSize(const Sample& s) {
    return s.size.value_or(static_cast<std::uint32_t>(s.values.size()));
}

// The header as the encoder writes it: the counts and the record size the cloud leaves open
// are derived from its samples and variables.
qz::FileHeaderFields headerFields(const Cloud& cloud) {
    const Header& h = cloud.header;
    qz::FileHeaderFields out;
    out.version = h.version;
    out.description = h.description;
    out.type = h.type;
    out.typeId = h.typeId;
    out.compression = h.compression;
    std::copy(std::begin(h.boxMin), std::end(h.boxMin), out.boxMin);
    std::copy(std::begin(h.boxMax), std::end(h.boxMax), out.boxMax);
    std::copy(std::begin(h.matrix), std::end(h.matrix), out.matrix);
    out.pointCount = h.pointCount.value_or(static_cast<std::uint32_t>(cloud.samples.size()));
    out.pointSize = h.pointSize.value_or(floatArrayRecordSize(valuesCount(h)));
    out.variableCount = h.variableCount.value_or(static_cast<std::uint32_t>(h.variables.size()));
    for (const Variable& v : h.variables)
        out.variables.push_back({v.name, v.typeCode, v.count});
    return out;
}

qz::FileRecord recordOf(const Sample& s) {
    qz::FileRecord r;
    r.position = s.position;
    r.index = s.index;
    r.normal = s.normal;
    r.size = sampleSize(s);
    r.values = s.values.data();
    r.valueCount = s.values.size();
    return r;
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
    if (text.size() >= qz::format::kTextFieldSize)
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
    if (qz::holdsNaN(v, n))
        problems.push_back(std::string(what) + " holds NaN, which XML files cannot carry");
}

} // namespace

std::vector<Variable> floatArrayVariables(std::uint32_t valueCount) {
    std::vector<Variable> out;
    for (const qz::FileVariable& v : qz::floatArrayVariables(valueCount))
        out.push_back({v.name, v.typeCode, v.count});
    return out;
}

Cloud makeFloatArrayCloud(std::uint32_t valueCount) {
    Cloud cloud;
    cloud.header.variables = floatArrayVariables(valueCount);
    return cloud;
}

std::uint32_t valuesCount(const Header& header) {
    for (const Variable& v : header.variables)
        if (v.name == qz::format::kValuesVariable) return v.count;
    return 0;
}

std::uint32_t floatArrayRecordSize(std::uint32_t valueCount) {
    return static_cast<std::uint32_t>(qz::format::floatArrayRecordSize(valueCount));
}

std::vector<std::uint8_t> encodeBinary(const Cloud& cloud) {
    std::string out;
    qz::appendBinaryHeader(out, headerFields(cloud));
    for (const Sample& s : cloud.samples)
        qz::appendBinaryRecord(out, recordOf(s));
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::string encodeXml(const Cloud& cloud) {
    std::string out;
    qz::appendXmlHeader(out, headerFields(cloud));
    for (const Sample& s : cloud.samples)
        qz::appendXmlRecord(out, cloud.header.type, recordOf(s));
    qz::appendXmlEnd(out);
    return out;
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
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Staged like the writer library's files: the name holds the whole file or what it held before.
void writeFile(const std::string& path, const std::string& text) {
    qz::StagedFile file;
    if (!file.open(path) || !file.write(text.data(), text.size()) || !file.commit())
        throw std::runtime_error("cannot write " + path + " (" + file.error() + ")");
}

void writeCloud(const std::string& path, const Cloud& cloud) {
    if (qz::format::isXmlPath(path))
        writeFile(path, encodeXml(cloud));
    else
        writeFile(path, encodeBinary(cloud));
}

} // namespace qzwrite
