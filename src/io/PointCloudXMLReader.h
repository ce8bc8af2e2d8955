#pragma once

#include "io/PointCloudHeader.h"
#include "io/PointCloudVisitor.h"
#include "io/ValueCountLimits.h"
#include "io/XmlSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

struct XmlNode;

// Watches the elements of an XML cloud as the reader passes them (qzpc's check): the header
// element, read whole (with the header it gave), and each element among the body's children, read
// whole when it is a sample element and as its name and line otherwise. The nodes last until the
// call returns.
class XmlElementObserver {
public:
    virtual ~XmlElementObserver() = default;
    virtual void headerElement(const XmlNode& element, const PointCloudHeader& header) = 0;
    virtual void bodyElement(const XmlNode& element, bool sample) = 0;
};

// Reads the XML encoding: element texts only, a root whose children include "header" and
// "body"; names are matched exactly and anything else is skipped. The document is read as one
// stream: a header visit reads up to the first "header", a cloud visit goes on from there to the
// first "body" and reads the rest to the end (a body that comes before its header is read in a
// second pass over the same open file).
class PointCloudXMLReader final : public PointCloudFileVisitor {
public:
    explicit PointCloudXMLReader(const std::string& path,
                                 XmlSource::InclusionLine line = XmlSource::InclusionLine::Logged);
    ~PointCloudXMLReader() override;

    bool isOpen() const override;
    bool finishReading() override;
    void valueCountChecked() override { valueCountCheck = ValueCountCheck::DoneByLoading; }
    const XmlSource& stream() const { return *source; }
    void observe(XmlElementObserver* observer) { elementObserver = observer; }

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
    // Moves the stream into the first "body"; false when there is none.
    bool findBody();
    void readSamples(PointCloud& cloud, const PointCloudHeader& header);

    std::unique_ptr<XmlSource> source;
    std::string path;
    ValueCountCheck valueCountCheck = ValueCountCheck::ByReader;
    // Set by a sample visit that refuses its sample; the body visit then deletes the sample and
    // reads no further ones.
    bool sampleRefused = false;
    // The header as the first header visit read it; whether a "body" came before the header
    // (passed over, so that a cloud visit reads the document again from its start).
    bool headerVisited = false;
    PointCloudHeader headerRead;
    bool bodyPassed = false;
    XmlElementObserver* elementObserver = nullptr;
    // Whether a sample may hold `size` floats per list; when not, logs and marks the sample
    // refused, which ends the body read.
    bool acceptSize(std::uint32_t size);
};

} // namespace qz
