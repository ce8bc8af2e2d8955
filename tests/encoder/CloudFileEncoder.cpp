#include "encoder/CloudFileEncoder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qzenc {

namespace {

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
    std::uint8_t field[32] = {};
    std::memcpy(field, text.data(), text.size() < 32 ? text.size() : 32);
    out.insert(out.end(), field, field + 32);
}

// Nine significant digits read back to the same float.
std::string floatText(float f) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
    return buffer;
}

std::string vecXml(const char* name, const float* v) {
    return std::string("<") + name + "><x>" + floatText(v[0]) + "</x><y>" + floatText(v[1]) +
           "</y><z>" + floatText(v[2]) + "</z></" + name + ">";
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
    putU32(out, h.pointSize.value_or(32 + 4 * valuesCount(h)));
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
        putU32(out, s.size.value_or(static_cast<std::uint32_t>(s.values.size())));
        for (float f : s.values)
            putF32(out, f);
    }
    return out;
}

std::string encodeXml(const Cloud& cloud) {
    const Header& h = cloud.header;
    std::string x = "<?xml version=\"1.0\"?>\n<pointcloud>\n<header>\n";
    x += "<version>" + std::to_string(h.version) + "</version>\n";
    x += "<description>" + h.description + "</description>\n";
    x += "<type>" + h.type + "</type>\n";
    x += "<typeId>" + std::to_string(h.typeId) + "</typeId>\n";
    x += "<compression>" + std::to_string(h.compression) + "</compression>\n";
    x += vecXml("boundingBoxMinCorner", h.boxMin) + "\n";
    x += vecXml("boundingBoxMaxCorner", h.boxMax) + "\n";
    x += "<objectToWorldMatrix>";
    for (float f : h.matrix)
        x += "<f>" + floatText(f) + "</f>";
    x += "</objectToWorldMatrix>\n";
    x += "<pointSize>" + std::to_string(h.pointSize.value_or(32 + 4 * valuesCount(h))) +
         "</pointSize>\n";
    for (const Variable& v : h.variables) {
        x += "<variableDefinition><variableName>" + v.name + "</variableName><dataTypeSize>" +
             std::to_string(v.typeCode) + "</dataTypeSize><dataTypeCount>" +
             std::to_string(v.count) + "</dataTypeCount></variableDefinition>\n";
    }
    x += "</header>\n<body>\n";
    for (const Sample& s : cloud.samples) {
        x += "<" + h.type + ">" + vecXml("position", s.position) + vecXml("normal", s.normal);
        x += "<index>" + std::to_string(s.index) + "</index>";
        x += "<size>" +
             std::to_string(s.size.value_or(static_cast<std::uint32_t>(s.values.size()))) +
             "</size><values>";
        for (float f : s.values)
            x += "<f>" + floatText(f) + "</f>";
        x += "</values></" + h.type + ">\n";
    }
    x += "</body>\n</pointcloud>\n";
    return x;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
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

} // namespace qzenc
