#pragma once

#include "io/PointCloudVisitor.h"
#include "io/ValueCountLimits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qz {

class FileResource;
class FloatArrayPointSampleFactory;

// Reads the binary encoding: a 176-byte header plus 40 bytes per variable definition, then
// fixed-size records, all little-endian with no padding.
class PointCloudBinaryReader final : public PointCloudFileVisitor {
public:
    explicit PointCloudBinaryReader(const std::string& path);
    // Reads from a resource made elsewhere (tests hand in one whose disk fails).
    explicit PointCloudBinaryReader(std::unique_ptr<FileResource> resource);
    ~PointCloudBinaryReader() override;

    bool isOpen() const override;
    // False, after an Error line that names it, when a read of the file failed.
    bool finishReading() override;
    void valueCountChecked() override { valueCountCheck = ValueCountCheck::DoneByLoading; }

    void visit(PointCloud& cloud) override;
    void visit(PointCloudHeader& header) override;
    void visit(GradientColorSample& sample) override;
    void visit(ColorArraySample& sample) override;
    void visit(FloatArrayPointSample& sample) override;
    void visit(IndexSample& sample) override;
    void visit(VectorSample& sample) override;
    void visit(IrradianceSample& sample) override;
    void visit(PhotonSample& sample) override;
    void visit(IrradianceCacheSample& sample) override;
    void visit(AnimatedIrradianceCacheSample& sample) override;
    void visit(PointSample& sample) override;

private:
    // During a cloud read whose records are of the cloud's own kind and size: a record that lies
    // whole in the read buffer and whose size field is the cloud's value count is decoded in one
    // go and added, exactly as reading it field by field would. Returns false, having read
    // nothing, for any other record.
    bool readWholeRecord(PointCloud& cloud, const FloatArrayPointSampleFactory& factory);
    // Whether a record may hold `size` array entries of `entryBytes` bytes each, for a sample
    // made with `preset` entries: more than the preset must fit in the rest of the file. When
    // not, logs and ends the cloud read.
    bool acceptArraySize(std::uint32_t size, std::size_t preset, std::uint64_t entryBytes);
    // During a cloud read, a record whose arrays of `arrayBytes` make it differ from the point
    // size is dropped whatever it holds: the arrays are passed over (position and end-of-file
    // state as if read) and counted. Returns whether that happened.
    bool passOverMismatchedArrays(std::uint64_t arrayBytes);

    std::unique_ptr<FileResource> resource;
    ValueCountCheck valueCountCheck = ValueCountCheck::ByReader;
    // Grows by the nominal size of every field read, delivered or not. 64 bits wide so that a
    // record's nominal size never wraps around.
    std::uint64_t bytesRead = 0;
    // While a cloud read runs: the file's point size and bytesRead where the current record
    // began.
    bool readingCloud = false;
    std::uint64_t recordSize = 0;
    std::uint64_t recordStart = 0;
    // Set by a sample visit that cannot go on; the cloud read ends after that record.
    bool stopCloudRead = false;
    // Whether a header visit has read from the file: a cloud visit then reads it again from
    // its start.
    bool headerVisited = false;
};

} // namespace qz
