/*
 * QZPointCloudWriter: write point cloud files that QZPointCloudLib loads.
 *
 * A writer streams one cloud of float-array samples (a position, a normal and a fixed number of
 * 32-bit float values each) to a file, in the encoding the loader picks from the name: a name
 * ending in exactly ".xml" is written as XML, any other name as binary. Memory stays flat however
 * many samples are written (about 1 MiB per writer). Each sample gets its number (0, 1, 2, ...)
 * as its index; the header is that of a well-formed cloud: version 1, the type
 * "FloatArrayPointSample" (type id 7), the identity matrix, and as bounding box the box of the
 * positions (zeros for an empty cloud).
 *
 * Nothing appears under the final name until QZWriterClose succeeds: samples go to a temporary
 * file in the same folder, named after the final one ("<name>.partial-<process>-<number>"),
 * which closing completes (the binary header's point count and the bounding box are filled in
 * then, and last its signature, which the header carries only from then on), writes through to
 * the disk (fsync) and renames to the final name, replacing a file of that name in one step; the
 * folder is then synced too, so that the new name survives a crash. A writer destroyed without a
 * successful close removes its temporary file; a process that dies before closing leaves the
 * final name untouched and its temporary file behind, which does not load as a cloud (a binary
 * one reads "unfinished" where the signature belongs, an XML one lacks the end of its document).
 * On Windows the replacement waits about a second at most for a program that holds the final
 * file open, then fails.
 *
 * The final name must name nothing or a regular file: a folder, a device, a FIFO, a socket or a
 * symbolic link that leads to anything but a regular file is refused (at QZWriterOpen, and
 * again just before the rename), since the rename would put a regular file in its place. A
 * symbolic link to a regular file stands for that file: the temporary file is made in the
 * target's folder and replaces the target, and the link stays as it is.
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
 * Starts writing a cloud of `valueCount` floats per sample to `path`: 1 to 1024 for an XML file
 * (what the loader reads), 1 to 1073741815 for a binary one (a record's size is a 32-bit field;
 * the loader takes an empty binary cloud of at most 65536). Returns a writer in every case but
 * exhausted memory (NULL): when the temporary file cannot be made or `valueCount` is out of
 * range, the writer has failed already and QZWriterError says why.
 */
QZ_WRITER_API QZWriter* QZ_WRITER_CALL QZWriterOpen(const char* path, int32_t valueCount);

/*
 * Why the writer failed, in one line, or NULL while it has not. Valid until QZWriterDestroy. For
 * a NULL writer, a text saying there is none.
 */
QZ_WRITER_API const char* QZ_WRITER_CALL QZWriterError(const QZWriter* writer);

/*
 * Appends one sample: `position` and `normal` are 3 floats each (x, y, z), `values` holds the
 * writer's value count of floats; none may be NULL. Every float loads back bit for bit. Binary
 * files store the bits as they are, NaN included. XML files write each number as the shortest
 * text that reads back to the same float, in the C format whatever the locale (as qzpc convert
 * does), infinities as 1e+39 and -1e+39 (which read back as infinities); a NaN anywhere in the
 * sample fails the call, since XML files cannot carry it. A
 * binary file holds at most 4294967295 samples. Returns false on failure.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSample(QZWriter* writer, const float* position,
                                                    const float* normal, const float* values);

/*
 * Appends `count` samples from arrays: `positions` and `normals` hold 3 x count floats,
 * `values` count x value count floats, sample after sample. Equivalent to QZWriterAddSample
 * for each in order, and faster; on failure, the samples before the failing one have been
 * appended (and are discarded with the file). A count of 0 appends nothing and succeeds.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSamples(QZWriter* writer, size_t count,
                                                     const float* positions, const float* normals,
                                                     const float* values);

/*
 * Completes the file and moves it to its final name. Returns true when the cloud is there;
 * false (and QZWriterError) otherwise, in which case the final name is left as it was (but for
 * one case that the message names: the file was renamed, and only the sync of its folder
 * failed).
 * Later calls, a second close included, fail. The writer must still be destroyed.
 */
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterClose(QZWriter* writer);

/* Frees the writer; removes its temporary file unless QZWriterClose succeeded. NULL is fine. */
QZ_WRITER_API void QZ_WRITER_CALL QZWriterDestroy(QZWriter* writer);

#ifdef __cplusplus
}
#endif

#endif
