/*
 * QZPointCloudWriter: write point cloud files that QZPointCloudLib loads.
 *
 * A writer streams one cloud of float-array samples (a position, a normal and a fixed number of
 * 32-bit float values each) to a file, in the encoding the loader picks from the name: a name
 * ending in exactly ".xml" is written as XML, any other name as binary. Memory stays flat however
 * many samples are written.
 *
 * Nothing appears under the final name until QZWriterClose succeeds: samples go to a temporary
 * file in the same folder, which closing completes (the binary header's point count and
 * bounding box are filled in then) and renames to the final name, replacing a file of that
 * name. A writer destroyed without a successful close removes its temporary file; a process that
 * dies before closing leaves the final name untouched and a temporary file named after it.
 *
 * Errors: every function reports failure in its return value; QZWriterError then tells why in a
 * line of text. The first failure ends the writer: later calls fail and keep that message.
 * Nothing is written to standard output or standard error.
 *
 * Threading guarantees: a writer is used by one thread at a time; different writers share
 * nothing and may be used on different threads at the same time.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef QZPOINTCLOUDWRITER_H
#define QZPOINTCLOUDWRITER_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(QZ_BUILDING_WRITER)
#define QZ_WRITER_API __declspec(dllexport)
#else
#define QZ_WRITER_API __declspec(dllimport)
#endif
#define QZ_WRITER_CALL __cdecl
#else
#if defined(QZ_BUILDING_WRITER)
#define QZ_WRITER_API __attribute__((visibility("default")))
#else
#define QZ_WRITER_API
#endif
#define QZ_WRITER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle to a cloud file being written. */
typedef struct QZWriter QZWriter;

/*
 * Starts writing a cloud of `valueCount` floats per sample (1 or more) to `path`. Returns a
 * writer in every case but exhausted memory (NULL): when the path cannot be written or
 * `valueCount` is not positive, the writer has failed already and QZWriterError says why.
 */
QZ_WRITER_API QZWriter* QZ_WRITER_CALL QZWriterOpen(const char* path, int32_t valueCount);

/* Why the writer failed, or NULL while it has not. Valid until QZWriterDestroy. */
QZ_WRITER_API const char* QZ_WRITER_CALL QZWriterError(const QZWriter* writer);

/*
 * Appends one sample: `position` and `normal` are 3 floats each (x, y, z), `values` holds the
 * writer's value count of floats. Values are stored bit for bit; in XML, infinities are
 * written as numbers beyond the float range (which read back as infinities) and a NaN anywhere
 * in the sample fails the call, since XML files cannot carry it. Returns false on failure.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSample(QZWriter* writer, const float* position,
                                                   const float* normal, const float* values);

/*
 * Appends `count` samples from arrays: `positions` and `normals` hold 3 x count floats,
 * `values` count x value count floats, sample after sample. Equivalent to QZWriterAddSample
 * for each in order; on failure, the samples before the failing one have been appended.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSamples(QZWriter* writer, size_t count,
                                                    const float* positions, const float* normals,
                                                    const float* values);

/*
 * Completes the file and moves it to its final name. Returns true when the cloud is there;
 * false (and QZWriterError) otherwise, in which case the final name is left as it was.
 * The writer must still be destroyed.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterClose(QZWriter* writer);

/* Frees the writer; removes its temporary file unless QZWriterClose succeeded. NULL is fine. */
QZ_WRITER_API void QZ_WRITER_CALL QZWriterDestroy(QZWriter* writer);

#ifdef __cplusplus
}
#endif

#endif
