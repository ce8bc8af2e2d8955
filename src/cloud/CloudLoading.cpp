#include "cloud/CloudLoading.h"

#include "cloud/PointCloud.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/PointCloudXMLReader.h"
#include "support/MessageLog.h"
#include "support/OutputLines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>

namespace qz {

namespace {

// The loader's own lines: no level prefix, never filtered; text, path, rest, newline, flush.
void writeLoadLine(const char* text, const char* path, const std::string& rest = std::string()) {
    std::string line = text;
    line += path;
    line += rest;
    line += '\n';
    writeOutputLine(line.data(), line.size());
}

// The first definition named exactly "values"; later ones of the same name are never looked at.
const VariableDefinition* findValuesDefinition(const PointCloudHeader& header) {
    for (const VariableDefinition& definition : header.variableDefinitions)
        if (fieldText(definition.variableName) == "values") return &definition;
    return nullptr;
}

// Whether a cloud of `count` floats per sample can be served from this file. The count becomes
// the size of every buffer the host allocates, so a count that no sample of the file can back
// is refused: a binary file carries its values, so it backs at most a quarter of its size in
// floats (empty clouds keep a floor of kEmptyCloudValueFloor); the XML reader takes at most
// kMaxXmlValueCount; and the host receives the count as a signed 32-bit number.
bool valueCountFits(const char* path, std::uint32_t count) {
    constexpr std::uint64_t kEmptyCloudValueFloor = 65536;
    const std::uint64_t kHostLimit = std::numeric_limits<std::int32_t>::max();
    if (count > kHostLimit) {
        logMessage(Error, kLogCategory, "Value count %u in file %s is more than a cloud can hold",
                   count, path);
        return false;
    }
    if (fileKind(path) == FileKind::Xml) {
        if (count <= kMaxXmlValueCount) return true;
        logMessage(Error, kLogCategory,
                   "Value count %u in file %s is more than the XML reader accepts (%u)", count,
                   path, kMaxXmlValueCount);
        return false;
    }
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    if (unknown || count <= std::max<std::uint64_t>(bytes / 4, kEmptyCloudValueFloor)) return true;
    logMessage(Error, kLogCategory, "Value count %u in file %s is more than the file holds", count,
               path);
    return false;
}

std::unique_ptr<FloatArrayPointCloud> loadSteps(const char* path) {
    PointCloudHeader header;
    if (!readHeader(path, header)) {
        writeLoadLine("Failed to read header from file ", path);
        return nullptr;
    }
    if (header.typeId != FloatArrayPointSampleFactory::kTypeId) {
        writeLoadLine("Unsupported point cloud type in file ", path,
                      " (type = " + std::to_string(header.typeId) + ")");
        return nullptr;
    }
    const VariableDefinition* values = findValuesDefinition(header);
    if (!values || values->dataTypeCount == 0) {
        writeLoadLine("Unable to determine data size for points in file ", path);
        return nullptr;
    }
    if (!valueCountFits(path, values->dataTypeCount)) {
        writeLoadLine("Unable to determine data size for points in file ", path);
        return nullptr;
    }
    std::unique_ptr<FloatArrayPointCloud> cloud(new FloatArrayPointCloud(values->dataTypeCount));
    if (!readCloud(path, *cloud)) {
        writeLoadLine("Failed to read point cloud data from file ", path);
        return nullptr;
    }
    cloud->rebuildOctree();
    return cloud;
}

} // namespace

FileKind fileKind(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return FileKind::Binary;
    return path.compare(dot, std::string::npos, ".xml") == 0 ? FileKind::Xml : FileKind::Binary;
}

std::unique_ptr<PointCloudFileVisitor> createReader(const std::string& path) {
    std::unique_ptr<PointCloudFileVisitor> reader;
    if (fileKind(path) == FileKind::Xml)
        reader.reset(new PointCloudXMLReader(path));
    else
        reader.reset(new PointCloudBinaryReader(path));
    if (!reader->isOpen()) {
        logMessage(Error, kLogCategory, "Could not open file %s for reading!", path.c_str());
        return nullptr;
    }
    return reader;
}

bool readHeader(const std::string& path, PointCloudHeader& header) {
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path);
    if (!reader) return false;
    header.accept(*reader);
    return header.valid;
}

bool readCloud(const std::string& path, PointCloud& cloud) {
    logMessage(Info, kLogCategory, "Reading file %s from disk...", path.c_str());
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path);
    if (!reader) return false;
    cloud.accept(*reader);
    return true;
}

std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path) {
    // Running out of memory anywhere in the load ends it like any other failure: a message,
    // a null result, and everything allocated so far released.
    try {
        return loadSteps(path);
    } catch (const std::bad_alloc&) {
        logMessage(Error, kLogCategory, "Out of memory while loading file %s", path);
    } catch (const std::exception& e) {
        logMessage(Error, kLogCategory, "Loading file %s failed: %s", path, e.what());
    }
    return nullptr;
}

} // namespace qz
