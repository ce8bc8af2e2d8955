/*
 * A call through a PointSample reference lands in the kind's own body, where the static type of
 * *this picks the visit overload at compile time.
 */
#include "io/SampleKinds.h"

#include "io/PointCloudVisitor.h"

namespace qz {

// Repeated in each class, since an inherited body would pick the base's overload.
void GradientColorSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void ColorArraySample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void IndexSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void VectorSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void IrradianceSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void PhotonSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void IrradianceCacheSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }
void AnimatedIrradianceCacheSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

} // namespace qz
