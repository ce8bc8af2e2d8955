#include "io/PointCloudBinaryReader.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "cloud/PointSampleFactory.h"
#include "io/CloudReading.h"
#include "io/FileFormat.h"
#include "io/FileResource.h"
#include "io/PointCloudHeader.h"
#include "io/ReaderLogTexts.h"
#include "io/SampleKinds.h"
#include "support/MessageLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qz {

namespace {

std::uint64_t readVec3(FileResource& file, Vec3& v) {
    std::uint64_t n = file.readValue(&v.x, 4);
    n += file.readValue(&v.y, 4);
    n += file.readValue(&v.z, 4);
    return n;
}

std::uint64_t readColor(FileResource& file, Color& c) {
    std::uint64_t n = file.readValue(&c.r, 4);
    n += file.readValue(&c.g, 4);
    n += file.readValue(&c.b, 4);
    return n;
}

// Nine floats into an array that should hold nine; entries it lacks are read and dropped.
std::uint64_t readNine(FileResource& file, std::vector<float>& values) {
    float nine[GradientColorSample::kCoefficients] = {};
    const std::size_t kept = std::min(values.size(), GradientColorSample::kCoefficients);
    std::copy_n(values.begin(), kept, nine);
    const std::uint64_t n = file.readFloats(nine, GradientColorSample::kCoefficients);
    std::copy_n(nine, kept, values.begin());
    return n;
}

// Exactly `size` entries: the first ones kept, new ones 0.0, and no spare storage.
void resizeExactly(SampleValues& values, std::uint32_t size) { values.resizeExactly(size); }

void resizeExactly(std::vector<float>& values, std::uint32_t size) {
    if (values.size() == size && values.capacity() == size) return;
    std::vector<float> fresh(size);
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), size), fresh.begin());
    values.swap(fresh);
}

// Position, index, normal and size of a float-array record.
constexpr std::size_t kFloatArrayFixedFields = format::kFloatArrayRecordFixedSize;

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The fixed fields of a float-array record from `bytes`; the size goes to `size`.
void decodeFixedFields(const FileResource& file, const unsigned char* bytes,
                       FloatArrayPointSample& sample, std::uint32_t& size) {
    sample.position = {floatOf(file.valueAt(bytes)), floatOf(file.valueAt(bytes + 4)),
                       floatOf(file.valueAt(bytes + 8))};
    sample.index = file.valueAt(bytes + 12);
    sample.normal = {floatOf(file.valueAt(bytes + 16)), floatOf(file.valueAt(bytes + 20)),
                     floatOf(file.valueAt(bytes + 24))};
    size = file.valueAt(bytes + 28);
}

// A move from the current position by any 64-bit offset, in steps of at most 32 bits.
void seekFromCurrent(FileResource& file, std::int64_t offset) {
    constexpr std::int64_t kStep = std::numeric_limits<std::int32_t>::max();
    while (offset > kStep) {
        file.seek(static_cast<std::int32_t>(kStep), Current);
        offset -= kStep;
    }
    while (offset < -kStep) {
        file.seek(static_cast<std::int32_t>(-kStep), Current);
        offset += kStep;
    }
    file.seek(static_cast<std::int32_t>(offset), Current);
}

// Before the first sample of a cloud read: whether the records can be read at all, and whether
// the samples the factory makes for them stay in proportion to the file.
bool samplesFitFile(FileResource& file, const PointCloudHeader& header,
                    const PointSampleFactory& factory, ValueCountCheck check) {
    const char* path = file.path.c_str();
    // A point size of 0 would read the same record again and again.
    if (header.pointSize == 0) {
        logMessage(Error, kLogCategory, "Point size 0 in file %s: no sample can be read", path);
        return false;
    }
    const FloatArrayPointSampleFactory* floatArrays =
        dynamic_cast<const FloatArrayPointSampleFactory*>(&factory);
    if (!floatArrays) return true;

    // Every sample starts with the factory's values: one of them must fit in the file, unless
    // loading has made sure of it.
    const std::uint32_t valueCount = floatArrays->valueCount;
    const std::uint64_t body = file.remaining();
    const std::uint64_t total = format::binaryHeaderSize(header.variableCount) + body;
    if (check == ValueCountCheck::ByReader && !valueCountFitsFile(file.path, valueCount, total))
        return false;
    const std::uint64_t presetBytes = format::kNumberSize * valueCount;
    // Each record that begins inside the file gets such a sample; all but one of them must fit
    // in the records' bytes.
    const std::uint64_t starts = (body + header.pointSize - 1) / header.pointSize;
    const std::uint64_t records = std::min<std::uint64_t>(header.pointCount, starts);
    if (presetBytes > 0 && records > 1 && records - 1 > body / presetBytes) {
        logMessage(Error, kLogCategory,
                   "Value count %u for %llu records in file %s is more than the file holds",
                   valueCount, static_cast<unsigned long long>(records), path);
        return false;
    }
    return true;
}

} // namespace

PointCloudBinaryReader::PointCloudBinaryReader(const std::string& path)
    : resource(new FileResource(path, 0)) {}

PointCloudBinaryReader::PointCloudBinaryReader(std::unique_ptr<FileResource> file)
    : resource(std::move(file)) {}

PointCloudBinaryReader::~PointCloudBinaryReader() = default;

bool PointCloudBinaryReader::isOpen() const { return resource && resource->isOpen(); }

bool PointCloudBinaryReader::finishReading() {
    if (!resource || !resource->readFailed()) return true;
    logMessage(Error, kLogCategory, kReadFailedText, resource->path.c_str(),
               resource->readError().c_str());
    return false;
}

void PointCloudBinaryReader::visit(PointCloud& cloud) {
    // The header, read again from the start of the same open file.
    if (headerVisited && !resource->readFailed()) {
        resource->rewind();
        bytesRead = 0;
    }
    PointCloudHeader header;
    header.accept(*this);
    const char* path = resource->path.c_str();
    if (!header.valid) {
        logMessage(Error, kLogCategory, kNotValidBinaryFileText, path);
        return;
    }
    prepareCloudForSamples(header, cloud, resource->path);

    const PointSampleFactory& factory = cloud.getSampleFactory();
    if (header.pointCount > 0 && !resource->atEnd() &&
        !samplesFitFile(*resource, header, factory, valueCountCheck))
        return;

    // Records back to back. A record the file ends inside is not a sample the file holds: it is
    // dropped and reading stops, as when the end is seen before a record.
    struct CloudReadScope {
        explicit CloudReadScope(bool& reading) : reading(reading) { reading = true; }
        ~CloudReadScope() { reading = false; }
        bool& reading;
    } scope(readingCloud);
    recordSize = header.pointSize;
    stopCloudRead = false;
    if (header.pointCount > 0 && recordSize > 0) {
        // Room in the cloud's list for every record the file holds whole, at once.
        const std::uint64_t whole = resource->remaining() / recordSize;
        cloud.samples.reserve(
            cloud.samples.size() +
            static_cast<std::size_t>(std::min<std::uint64_t>(header.pointCount, whole)));
    }
    const FloatArrayPointSampleFactory* floatArrays =
        dynamic_cast<const FloatArrayPointSampleFactory*>(&factory);
    const bool ownKindAndSize =
        floatArrays && recordSize == format::floatArrayRecordSize(floatArrays->valueCount);
    for (std::uint32_t i = 0; i < header.pointCount; ++i) {
        if (resource->atEnd()) {
            logMessage(Error, kLogCategory, "Unexpected end of file in %s!", path);
            break;
        }
        if (ownKindAndSize && readWholeRecord(cloud, *floatArrays)) continue;
        std::unique_ptr<PointSample> sample(factory.createSample());
        recordStart = bytesRead;
        sample->accept(*this);
        if (stopCloudRead) break;

        // A record of another size is dropped, and the next one read from its own boundary.
        const std::uint64_t n = bytesRead - recordStart;
        if (n == recordSize) {
            if (resource->atEnd()) {
                logMessage(Error, kLogCategory, "Unexpected end of file in %s!", path);
                break;
            }
            cloud.addSample(sample.release());
            continue;
        }
        logMessage(Warning, kLogCategory, kPointSizeMismatchText, header.pointSize,
                   static_cast<unsigned long long>(n));
        sample.reset();
        seekFromCurrent(*resource,
                        static_cast<std::int64_t>(recordSize) - static_cast<std::int64_t>(n));
    }
}

bool PointCloudBinaryReader::readWholeRecord(PointCloud& cloud,
                                             const FloatArrayPointSampleFactory& factory) {
    const unsigned char* record = resource->peek(recordSize);
    if (!record || resource->valueAt(record + kFloatArrayFixedFields - 4) != factory.valueCount)
        return false;
    std::unique_ptr<PointSample> created(factory.createSample());
    FloatArrayPointSample& sample = static_cast<FloatArrayPointSample&>(*created);
    decodeFixedFields(*resource, record, sample, sample.size);
    float* values = sample.values.data();
    const unsigned char* from = record + kFloatArrayFixedFields;
    for (std::uint32_t v = 0; v < factory.valueCount; ++v)
        values[v] = floatOf(resource->valueAt(from + 4 * v));
    resource->skip(recordSize);
    bytesRead += recordSize;
    cloud.addSample(created.release());
    return true;
}

void PointCloudBinaryReader::visit(PointCloudHeader& header) {
    headerVisited = true;
    FileResource& file = *resource;
    const char* path = file.path.c_str();

    // The signature: all of its 36 bytes, a version this reader knows and the fixed
    // description text.
    bytesRead += file.readValue(&header.version, 4);
    bytesRead += file.read(header.description, kTextFieldSize);
    if (file.atEnd() || header.version > format::kCurrentVersion ||
        fieldText(header.description) != format::kSignature) {
        header.valid = false;
        logMessage(Error, kLogCategory, kNotValidBinaryFileText, path);
        return;
    }

    // The fixed fields.
    bytesRead += file.read(header.type, kTextFieldSize);
    bytesRead += file.readValue(&header.typeId, 4);
    bytesRead += file.readValue(&header.compression, 4);
    bytesRead += readVec3(file, header.boundingBoxMinCorner);
    bytesRead += readVec3(file, header.boundingBoxMaxCorner);
    bytesRead += file.readFloats(header.objectToWorldMatrix, format::kMatrixElements);
    bytesRead += file.readValue(&header.pointCount, 4);
    bytesRead += file.readValue(&header.pointSize, 4);
    bytesRead += file.readValue(&header.variableCount, 4);

    // The variable definitions, once the file is known to hold them all.
    if (format::kVariableDefinitionSize * header.variableCount > file.remaining()) {
        header.valid = false;
        logMessage(Error, kLogCategory, "Variable count %u in file %s is more than the file holds",
                   header.variableCount, path);
        return;
    }
    header.variableDefinitions.resize(header.variableCount);
    for (VariableDefinition& definition : header.variableDefinitions) {
        bytesRead += file.read(definition.variableName, kTextFieldSize);
        bytesRead += file.readValue(&definition.dataTypeSize, 4);
        bytesRead += file.readValue(&definition.dataTypeCount, 4);
    }
}

bool PointCloudBinaryReader::acceptArraySize(std::uint32_t size, std::size_t preset,
                                             std::uint64_t entryBytes) {
    if (size <= preset || entryBytes * size <= resource->remaining()) return true;
    logMessage(Error, kLogCategory, "Sample size %u in file %s is more than the file holds", size,
               resource->path.c_str());
    stopCloudRead = true;
    return false;
}

bool PointCloudBinaryReader::passOverMismatchedArrays(std::uint64_t arrayBytes) {
    if (!readingCloud || bytesRead + arrayBytes - recordStart == recordSize) return false;
    // Reading would store the bytes there are, up to the end of the file and into the failed
    // state; a move without storing leaves the stream as that read would.
    if (arrayBytes <= resource->remaining()) {
        seekFromCurrent(*resource, static_cast<std::int64_t>(arrayBytes));
    } else {
        resource->seek(0, End);
        unsigned char probe = 0;
        resource->read(&probe, 1);
    }
    bytesRead += arrayBytes;
    return true;
}

void PointCloudBinaryReader::visit(GradientColorSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += readVec3(file, sample.normal);
    bytesRead += file.readValue(&sample.bias, 4);
    bytesRead += file.readValue(&sample.radius, 4);
    bytesRead += readVec3(file, sample.uGrad);
    bytesRead += readVec3(file, sample.vGrad);
    bytesRead += readNine(file, sample.redValues);
    bytesRead += readNine(file, sample.greenValues);
    bytesRead += readNine(file, sample.blueValues);
    bytesRead += readNine(file, sample.uGradValues);
    bytesRead += readNine(file, sample.vGradValues);
}

void PointCloudBinaryReader::visit(ColorArraySample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += file.readValue(&sample.index, 4);
    bytesRead += readVec3(file, sample.normal);
    std::uint32_t size = sample.size;
    bytesRead += file.readValue(&size, 4);
    const std::size_t preset =
        std::min({sample.redValues.size(), sample.greenValues.size(), sample.blueValues.size()});
    if (!acceptArraySize(size, preset, 12)) return;
    sample.size = size;
    if (passOverMismatchedArrays(12ull * size)) return;

    // Each colour channel whole, red first.
    resizeExactly(sample.redValues, size);
    resizeExactly(sample.greenValues, size);
    resizeExactly(sample.blueValues, size);
    bytesRead += file.readFloats(sample.redValues.data(), size);
    bytesRead += file.readFloats(sample.greenValues.data(), size);
    bytesRead += file.readFloats(sample.blueValues.data(), size);
}

void PointCloudBinaryReader::visit(FloatArrayPointSample& sample) {
    FileResource& file = *resource;
    std::uint32_t size = sample.size;
    if (const unsigned char* fixed = file.peek(kFloatArrayFixedFields)) {
        // The fixed fields at hand in the read buffer: decoded in one go, as the field reads
        // below would.
        decodeFixedFields(file, fixed, sample, size);
        file.skip(kFloatArrayFixedFields);
        bytesRead += kFloatArrayFixedFields;
    } else {
        bytesRead += readVec3(file, sample.position);
        bytesRead += file.readValue(&sample.index, 4);
        bytesRead += readVec3(file, sample.normal);
        bytesRead += file.readValue(&size, 4);
    }
    if (!acceptArraySize(size, sample.values.size(), 4)) return;
    sample.size = size;
    if (passOverMismatchedArrays(4ull * size)) return;

    resizeExactly(sample.values, size);
    bytesRead += file.readFloats(sample.values.data(), size);
}

void PointCloudBinaryReader::visit(IndexSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += file.readValue(&sample.index, 4);
    bytesRead += readVec3(file, sample.normal);
}

void PointCloudBinaryReader::visit(VectorSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    sample.vector.resize(1);
    bytesRead += readVec3(file, sample.vector[0]);
}

void PointCloudBinaryReader::visit(IrradianceSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += readVec3(file, sample.normal);
    bytesRead += readColor(file, sample.irradiance);
    bytesRead += file.readValue(&sample.numSamples, 4);
}

void PointCloudBinaryReader::visit(PhotonSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += readVec3(file, sample.normal);
    bytesRead += readVec3(file, sample.incident);
    bytesRead += readColor(file, sample.flux);
}

void PointCloudBinaryReader::visit(IrradianceCacheSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += readVec3(file, sample.normal);
    bytesRead += file.readValue(&sample.value, 4);
    bytesRead += readVec3(file, sample.rGrad);
    bytesRead += readVec3(file, sample.tGrad);
    bytesRead += file.readValue(&sample.radius, 4);
}

void PointCloudBinaryReader::visit(AnimatedIrradianceCacheSample& sample) {
    FileResource& file = *resource;
    bytesRead += readVec3(file, sample.position);
    bytesRead += readVec3(file, sample.normal);
    bytesRead += readColor(file, sample.value);
    bytesRead += readVec3(file, sample.rGrad);
    bytesRead += readVec3(file, sample.tGrad);
    bytesRead += file.readValue(&sample.radius, 4);
    bytesRead += file.readValue(&sample.time, 4);
    bytesRead += file.readValue(&sample.animdist, 4);
    bytesRead += file.readValue(&sample.depth, 1);
}

void PointCloudBinaryReader::visit(PointSample& sample) {
    bytesRead += readVec3(*resource, sample.position);
}

} // namespace qz
