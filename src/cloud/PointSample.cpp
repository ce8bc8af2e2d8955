/*
 * Sends each sample to the visitor overload for its own type, and has `new` and `delete` of a
 * FloatArrayPointSample use the process-wide slab cursor.
 */
#include "cloud/PointSample.h"

#include "cloud/SampleSlabs.h"
#include "io/PointCloudVisitor.h"

#include <new>

namespace qz {

void PointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

void FloatArrayPointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

void* FloatArrayPointSample::operator new(std::size_t size) {
    if (size != sampleSlotSize()) return ::operator new(size);
    return takeSampleSlot();
}

void FloatArrayPointSample::operator delete(void* sample, std::size_t size) noexcept {
    if (!sample) return;
    // The virtual destructor makes this the size of the object's real type, so the test picks the
    // allocator operator new used.
    if (size != sampleSlotSize()) {
        ::operator delete(sample);
        return;
    }
    releaseSampleSlot(sample);
}

} // namespace qz
