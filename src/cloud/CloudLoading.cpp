#include "cloud/CloudLoading.h"

#include "cloud/PointCloud.h"
#include "io/FileFormat.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/PointCloudXMLReader.h"
#include "support/MessageLog.h"
#include "support/OutputLines.h"
#include "support/WarningLimit.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>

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

// Whether a cloud of `count` floats per sample can be served from this file: the host receives
// the count as a signed 32-bit number, the XML reader takes at most kMaxXmlValueCount, and a
// binary file must carry one sample's values unless the count stays within the floor of an empty
// cloud (the binary reader checks those against the file once records follow). `check` ends as
// DoneByLoading when the reader need not check the count again.
bool valueCountFits(const char* path, std::uint32_t count, ValueCountCheck& check) {
    check = ValueCountCheck::ByReader;
    const std::uint64_t kHostLimit = std::numeric_limits<std::int32_t>::max();
    if (count > kHostLimit) {
        logMessage(Error, kLogCategory, "Value count %u in file %s is more than a cloud can hold",
                   count, path);
        return false;
    }
    if (fileKind(path) == FileKind::Xml) {
        check = ValueCountCheck::DoneByLoading;
        return xmlValueCountAccepted(path, count);
    }
    if (count <= kEmptyCloudValueFloor) return true;
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    if (unknown) return true;
    check = ValueCountCheck::DoneByLoading;
    return valueCountFitsFile(path, count, bytes);
}

std::unique_ptr<FloatArrayPointCloud> loadSteps(const char* path) {
    PointCloudHeader header;
    if (!readHeader(path, header)) {
        writeLoadLine("Failed to read header from file ", path);
        return nullptr;
    }
    if (header.typeId != format::kFloatArrayTypeId) {
        writeLoadLine("Unsupported point cloud type in file ", path,
                      " (type = " + std::to_string(header.typeId) + ")");
        return nullptr;
    }
    const VariableDefinition* values = findValuesDefinition(header);
    if (!values || values->dataTypeCount == 0) {
        writeLoadLine("Unable to determine data size for points in file ", path);
        return nullptr;
    }
    ValueCountCheck check = ValueCountCheck::ByReader;
    if (!valueCountFits(path, values->dataTypeCount, check)) {
        writeLoadLine("Unable to determine data size for points in file ", path);
        return nullptr;
    }
    std::unique_ptr<FloatArrayPointCloud> cloud(new FloatArrayPointCloud(values->dataTypeCount));
    {
        // Until it is returned the cloud is this thread's alone: its write lock is taken once
        // for the whole read and the build instead of once for every sample.
        PointCloud::LoadingHold hold(*cloud);
        if (!readCloud(path, *cloud, check)) {
            writeLoadLine("Failed to read point cloud data from file ", path);
            return nullptr;
        }
        cloud->rebuildOctree();
    }
    return cloud;
}

} // namespace

FileKind fileKind(const std::string& path) {
    return format::isXmlPath(path) ? FileKind::Xml : FileKind::Binary;
}

std::unique_ptr<PointCloudFileVisitor> createReader(const std::string& path,
                                                    ValueCountCheck check) {
    std::unique_ptr<PointCloudFileVisitor> reader;
    if (fileKind(path) == FileKind::Xml)
        reader.reset(new PointCloudXMLReader(path, check));
    else
        reader.reset(new PointCloudBinaryReader(path, check));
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

bool readCloud(const std::string& path, PointCloud& cloud, ValueCountCheck check) {
    logMessage(Info, kLogCategory, "Reading file %s from disk...", path.c_str());
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path, check);
    if (!reader) return false;
    cloud.accept(*reader);
    return true;
}

std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path) {
    // A damaged file may hold a warning for every few bytes: past a hundred of a kind they are
    // counted, and the count is the load's last line.
    const WarningLimit limit;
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
