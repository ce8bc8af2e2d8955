// The six exported functions: the only symbols the shared library shows to hosts.
#include "QZPointCloudLib.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "spatial/CloudLookups.h"

namespace {

// A handle is the cloud's own address under an opaque type. The cast checks nothing, so the
// exported functions test for null before they read through it.
qz::FloatArrayPointCloud* cloudOf(QZCloud* handle) {
    return reinterpret_cast<qz::FloatArrayPointCloud*>(handle);
}

qz::Vec3 copyOf(const QZVec3* v) { return qz::Vec3{v->x, v->y, v->z}; }

} // namespace

extern "C" {

// release() hands ownership to the caller, who ends it with QZDestroyCloud. An empty result from
// the load comes out as a null handle.
QZ_API QZCloud* QZ_CALL QZCreateCloud(const char* path) {
    // A null path is treated as the empty path: it names no file.
    return reinterpret_cast<QZCloud*>(qz::loadCloud(path ? path : "").release());
}

// Null is accepted, since deleting a null pointer does nothing.
QZ_API void QZ_CALL QZDestroyCloud(QZCloud* cloud) { delete cloudOf(cloud); }

QZ_API bool QZ_CALL QZIsValidCloud(QZCloud* cloud) {
    if (!cloud) return false;
    // Tells the kinds apart by the factory's id: 7 for float-array samples, 0 for the base
    // factory.
    return cloudOf(cloud)->getSampleFactory().typeId == qz::FloatArrayPointSampleFactory::kTypeId;
}

QZ_API int32_t QZ_CALL QZGetPointValueSize(QZCloud* cloud) {
    if (!QZIsValidCloud(cloud)) return 0;
    return static_cast<int32_t>(cloudOf(cloud)->valueCount);
}

QZ_API bool QZ_CALL QZGetNearestPointValue(QZCloud* cloud, const QZVec3* position,
                                           const QZVec3* normal, float normalTolerance,
                                           float maxDistance, float* result) {
    // A null handle reports false and leaves `result` unwritten.
    if (!cloud) return false;
    return qz::findNearestValue(*cloudOf(cloud), copyOf(position), copyOf(normal), normalTolerance,
                                maxDistance, result);
}

QZ_API void QZ_CALL QZGetFilteredPointValue(QZCloud* cloud, const QZVec3* position,
                                            const QZVec3* normal, float normalTolerance,
                                            float radius, float falloff, float* result) {
    // With no return value, a null handle shows only in `result` keeping its old contents.
    if (!cloud) return;
    qz::filterValue(*cloudOf(cloud), copyOf(position), copyOf(normal), normalTolerance, radius,
                    falloff, result);
}

} // extern "C"
