#pragma once

namespace qz {

class PointCloud;
struct PointCloudHeader;
class GradientColorSample;
class ColorArraySample;
class FloatArrayPointSample;
class IndexSample;
class VectorSample;
class IrradianceSample;
class PhotonSample;
class IrradianceCacheSample;
class AnimatedIrradianceCacheSample;
class PointSample;

// Reads a source into a cloud, a header or one sample. A record hands itself to the visitor
// through its accept, which calls the overload for its own kind. Problems are reported through
// the message log (and, for a binary header, through its valid flag); nothing is thrown on bad
// data.
class PointCloudVisitor {
public:
    virtual ~PointCloudVisitor() = default;
    // Reads the whole source, header first, then every sample, into the cloud.
    virtual void visit(PointCloud& cloud) = 0;
    virtual void visit(PointCloudHeader& header) = 0;
    // One visit a sample kind. The loader's clouds reach only the float-array one; the others
    // run for a cloud whose factory makes their kind (io/SampleKinds.h).
    virtual void visit(GradientColorSample& sample) = 0;
    virtual void visit(ColorArraySample& sample) = 0;
    virtual void visit(FloatArrayPointSample& sample) = 0;
    virtual void visit(IndexSample& sample) = 0;
    virtual void visit(VectorSample& sample) = 0;
    virtual void visit(IrradianceSample& sample) = 0;
    virtual void visit(PhotonSample& sample) = 0;
    virtual void visit(IrradianceCacheSample& sample) = 0;
    virtual void visit(AnimatedIrradianceCacheSample& sample) = 0;
    virtual void visit(PointSample& sample) = 0;
};

// A visitor that reads a file: constructed from a path, it opens its source at once; isOpen
// tells whether that worked. Used for one pass over its source.
class PointCloudFileVisitor : public PointCloudVisitor {
public:
    virtual bool isOpen() const = 0;
    // Reads what is left of the source and tells whether it was read soundly: false when a
    // read failed (not the end of the file) or, for XML, the document failed as a whole.
    virtual bool finishReading() { return true; }
    // Loading has checked the cloud's value count against the file: the reader need not.
    virtual void valueCountChecked() {}
};

} // namespace qz
