/*
 * QZPointCloudLib: load a baked point cloud from a file and look up its samples.
 *
 * A cloud holds samples, each with a position, a normal and a fixed number of 32-bit float
 * values (the cloud's value size). Two lookups answer from it:
 *
 *   - QZGetNearestPointValue: the values of the best single sample near a position;
 *   - QZGetFilteredPointValue: the distance-weighted average of the samples around a position.
 *
 * Units and bounds, for both lookups:
 *   - maxDistance and radius are linear distances in the units of the sample positions; the
 *     test is strict: a sample is a candidate only when its squared distance d2 satisfies
 *     d2 < radius * radius (a sample exactly at the radius is never found).
 *   - Normals are used as given (not normalised). A sample's normal term is
 *     t = max(0, 1 - dot(sampleNormal, queryNormal)); the sample passes the normal test only
 *     when t < normalTolerance (strict). normalTolerance 0 therefore rejects every sample.
 *   - All arithmetic is 32-bit float and does not depend on the compiler or the host.
 *
 * Threading guarantees:
 *   - Any number of lookups may run at the same time on one cloud, from any threads.
 *   - QZDestroyCloud must not run while a lookup on the same cloud runs or may still start.
 *   - Separate clouds share nothing but the process-wide message log on standard output; they
 *     may be created, searched and destroyed on different threads at the same time.
 *
 * Diagnostics are lines on the process's standard output; no function returns an error text.
 * The header compiles as C99 and as C++.
 */
#ifndef QZPOINTCLOUDLIB_H
#define QZPOINTCLOUDLIB_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(QZ_BUILDING_LIBRARY)
#define QZ_API __declspec(dllexport)
#else
#define QZ_API __declspec(dllimport)
#endif
#define QZ_CALL __cdecl
#else
#if defined(QZ_BUILDING_LIBRARY)
#define QZ_API __attribute__((visibility("default")))
#else
#define QZ_API
#endif
#define QZ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Three consecutive 32-bit floats: a position or a normal. */
typedef struct QZVec3 {
    float x;
    float y;
    float z;
} QZVec3;

/* Opaque handle to a loaded cloud. NULL stands for no cloud. */
typedef struct QZCloud QZCloud;

/*
 * Loads the cloud stored in the file at `path` (NUL-terminated, 8-bit). A name ending in
 * exactly ".xml" is read as an XML cloud file, any other name as a binary cloud file.
 * Returns the new cloud, owned by the caller until QZDestroyCloud, or NULL on any failure.
 * Every failure writes at least one line to standard output naming the file; a failed call
 * leaves nothing allocated. A binary file cut short yields the cloud of the samples read so
 * far; an XML file cut short is not a well-formed document and fails as a whole (NULL), as does
 * one that is malformed anywhere, even after its last sample.
 */
QZ_API QZCloud* QZ_CALL QZCreateCloud(const char* path);

/*
 * Destroys a cloud and everything it owns. NULL does nothing. The handle is invalid
 * afterwards. Must not be called while a lookup on this cloud runs or may still start.
 */
QZ_API void QZ_CALL QZDestroyCloud(QZCloud* cloud);

/* True when `cloud` is a non-NULL cloud of float-array samples (every loaded cloud is). */
QZ_API bool QZ_CALL QZIsValidCloud(QZCloud* cloud);

/*
 * The number of floats in one sample value: the length every `result` buffer must have.
 * 0 when `cloud` is NULL or not a valid cloud; never 0 for a cloud that QZCreateCloud returned.
 */
QZ_API int32_t QZ_CALL QZGetPointValueSize(QZCloud* cloud);

/*
 * Finds the sample that is strictly closer than `maxDistance` to `position`, passes the normal
 * test against `normal` with `normalTolerance`, and ranks best by t + d2 (normal term plus
 * squared distance), and copies its values into `result` (at most QZGetPointValueSize floats).
 *
 * The search visits the index in a fixed order and narrows its radius to the distance of each
 * accepted sample, so the answer is deterministic: among samples with equal rank the one
 * visited first is kept. Returns true when a sample was found; otherwise returns false and
 * leaves `result` untouched. `position` and `normal` are read once and never written.
 * A NULL cloud returns false. Safe to call concurrently with other lookups.
 */
QZ_API bool QZ_CALL QZGetNearestPointValue(QZCloud* cloud, const QZVec3* position,
                                           const QZVec3* normal, float normalTolerance,
                                           float maxDistance, float* result);

/*
 * Writes into `result` (QZGetPointValueSize floats) the weighted average of the values of all
 * samples strictly closer than `radius` to `position` that pass the normal test. A sample at
 * distance d weighs w = 1 - (d / radius) / falloff: 1 at the position, 0 at falloff * radius.
 * `result` is set to zeros first; it stays all zeros when no sample contributes, and holds the
 * plain weighted sums when the weights add up to 0 or less. Pass a positive `falloff`.
 * A NULL cloud writes nothing. Safe to call concurrently with other lookups.
 */
QZ_API void QZ_CALL QZGetFilteredPointValue(QZCloud* cloud, const QZVec3* position,
                                            const QZVec3* normal, float normalTolerance,
                                            float radius, float falloff, float* result);

#ifdef __cplusplus
}
#endif

#endif
