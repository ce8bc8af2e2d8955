#include "cloud/CloudLoading.h"

#include "cloud/PointCloud.h"
#include "io/FileFormat.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/PointCloudXMLReader.h"
#include "io/ValueCountLimits.h"
#include "io/XmlSource.h"
#include "support/MessageLog.h"
#include "support/OutputLines.h"
#include "support/WarningLimit.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace qz {

namespace {

// A reader that did not open its file; a header that could not be read from it.
constexpr char kNotOpenedText[] = "Could not open file %s for reading!";
constexpr char kHeaderFailedText[] = "Failed to read header from file ";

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

// The lines of a load whose reader tells its outcome only once it has read its file to the end.
// For an XML file they are held back: a document that fails as a whole (wherever it fails)
// writes the lines that its open would have written, and a document that made inclusions gets
// "Did XInclude inclusions" where the two opens of the document would have written it: first,
// and after "Reading file ...".
class LoadOutcome {
public:
    LoadOutcome(const char* path, bool xml, LoadWatch* watch) : path(path), watch(watch) {
        if (xml) hold.emplace();
    }

    void markSamplePass() {
        if (hold) samplePass = hold->size();
    }

    // Once the reader has read to the end: false, after the failure lines, when the file failed
    // as a whole; otherwise the held lines are written.
    bool settle(PointCloudFileVisitor* reader) {
        if (!hold) return true;
        auto* xml = static_cast<PointCloudXMLReader*>(reader);
        if (xml && !xml->finishReading()) {
            if (watch) {
                watch->headerRead = false;
                watch->documentEnd = xml->stream().documentEnd();
            }
            hold->discard();
            for (const XmlSource::Line& line : xml->stream().failureLines())
                logMessage(line.level, kLogCategory, "%s", line.text.c_str());
            logMessage(Error, kLogCategory, kNotOpenedText, path);
            writeLoadLine(kHeaderFailedText, path);
            return false;
        }
        const bool inclusions = xml && xml->stream().inclusions() > 0;
        auto logInclusions = [] { logMessage(Info, kLogCategory, "Did XInclude inclusions"); };
        hold->release([&](std::size_t line) {
            if (!inclusions) return;
            if (line == 0) logInclusions();
            if (samplePass && line == *samplePass) logInclusions();
        });
        return true;
    }

private:
    const char* path;
    LoadWatch* watch;
    std::optional<OutputLineHold> hold;
    std::optional<std::size_t> samplePass;
};

std::unique_ptr<FloatArrayPointCloud> loadSteps(const char* path, LoadWatch* watch) {
    // One reader, one open file, for the header and the samples.
    const bool xml = fileKind(path) == FileKind::Xml;
    LoadOutcome outcome(path, xml, watch);
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path, ReaderUse::Loading);
    if (reader && xml && watch)
        static_cast<PointCloudXMLReader*>(reader.get())->observe(watch->elements);
    auto refuse = [&](const char* text, const std::string& rest = std::string()) {
        if (outcome.settle(reader.get())) writeLoadLine(text, path, rest);
        return nullptr;
    };
    if (!reader) return refuse(kHeaderFailedText);
    PointCloudHeader header;
    header.accept(*reader);
    if (watch) {
        watch->header = header;
        watch->headerRead = header.valid;
    }
    if (!header.valid) {
        reader->finishReading();
        return refuse(kHeaderFailedText);
    }
    if (header.typeId != format::kFloatArrayTypeId)
        return refuse("Unsupported point cloud type in file ",
                      " (type = " + std::to_string(header.typeId) + ")");
    const VariableDefinition* values = findValuesDefinition(header);
    if (!values || values->dataTypeCount == 0)
        return refuse("Unable to determine data size for points in file ");
    ValueCountCheck check = ValueCountCheck::ByReader;
    if (!valueCountFits(path, values->dataTypeCount, check))
        return refuse("Unable to determine data size for points in file ");
    if (check == ValueCountCheck::DoneByLoading) reader->valueCountChecked();

    std::unique_ptr<FloatArrayPointCloud> cloud(new FloatArrayPointCloud(values->dataTypeCount));
    {
        // Until it is returned the cloud is this thread's alone: its write lock is taken once
        // for the whole read and the build instead of once for every sample.
        PointCloud::LoadingHold hold(*cloud);
        logMessage(Info, kLogCategory, "Reading file %s from disk...", path);
        outcome.markSamplePass();
        cloud->accept(*reader);
        if (!xml && !reader->finishReading()) {
            writeLoadLine("Failed to read point cloud data from file ", path);
            return nullptr;
        }
        if (!outcome.settle(reader.get())) return nullptr;
        cloud->rebuildOctree();
    }
    return cloud;
}

std::unique_ptr<FloatArrayPointCloud> loadWatched(const char* path, LoadWatch* watch) {
    // A damaged file may hold a warning for every few bytes: past a hundred of a kind they are
    // counted, and the count is the load's last line.
    const WarningLimit limit;
    // Running out of memory anywhere in the load ends it like any other failure: a message,
    // a null result, and everything allocated so far released.
    try {
        return loadSteps(path, watch);
    } catch (const std::bad_alloc&) {
        logMessage(Error, kLogCategory, "Out of memory while loading file %s", path);
    } catch (const std::exception& e) {
        logMessage(Error, kLogCategory, "Loading file %s failed: %s", path, e.what());
    }
    return nullptr;
}

} // namespace

FileKind fileKind(const std::string& path) {
    return format::isXmlPath(path) ? FileKind::Xml : FileKind::Binary;
}

std::unique_ptr<PointCloudFileVisitor> createReader(const std::string& path, ReaderUse use) {
    std::unique_ptr<PointCloudFileVisitor> reader;
    if (fileKind(path) == FileKind::Xml)
        reader.reset(new PointCloudXMLReader(path, use == ReaderUse::Loading
                                                       ? XmlSource::InclusionLine::LeftToCaller
                                                       : XmlSource::InclusionLine::Logged));
    else
        reader.reset(new PointCloudBinaryReader(path));
    if (!reader->isOpen()) {
        logMessage(Error, kLogCategory, kNotOpenedText, path.c_str());
        return nullptr;
    }
    return reader;
}

bool readHeader(const std::string& path, PointCloudHeader& header) {
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path);
    if (!reader) return false;
    header.accept(*reader);
    // An XML document counts only when it holds as a whole.
    const bool sound = reader->finishReading();
    return header.valid && sound;
}

bool readCloud(const std::string& path, PointCloud& cloud) {
    logMessage(Info, kLogCategory, "Reading file %s from disk...", path.c_str());
    std::unique_ptr<PointCloudFileVisitor> reader = createReader(path);
    if (!reader) return false;
    cloud.accept(*reader);
    return true;
}

std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path) {
    return loadWatched(path, nullptr);
}

std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path, LoadWatch& watch) {
    return loadWatched(path, &watch);
}

} // namespace qz
