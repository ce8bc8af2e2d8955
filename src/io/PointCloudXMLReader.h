#pragma once

#include "io/PointCloudVisitor.h"
#include "io/ValueCountLimits.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

class XmlSource;

// Reads the XML encoding: element texts only, a root whose children include "header" and
// "body"; names are matched exactly and anything else is skipped.
class PointCloudXMLReader final : public PointCloudFileVisitor {
public:
    explicit PointCloudXMLReader(const std::string& path,
                                 ValueCountCheck check = ValueCountCheck::ByReader);
    ~PointCloudXMLReader() override;

    bool isOpen() const override;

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
    std::unique_ptr<XmlSource> source;
    std::string path;
    ValueCountCheck valueCountCheck;
    // Set by a sample visit that refuses its sample; the body visit then deletes the sample and
    // reads no further ones.
    bool sampleRefused = false;
    // Whether a sample may hold `size` floats per list; when not, logs and marks the sample
    // refused, which ends the body read.
    bool acceptSize(std::uint32_t size);
};

} // namespace qz
