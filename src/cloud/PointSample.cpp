#include "cloud/PointSample.h"

#include "io/PointCloudVisitor.h"

namespace qz {

void PointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

void FloatArrayPointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

} // namespace qz
