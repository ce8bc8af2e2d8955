// The six exported functions of the writer library: the only symbols it shows to hosts. No
// exception leaves them: memory exhaustion ends the writer like any other failure.
#include "QZPointCloudWriter.h"

#include "writer/CloudStreamWriter.h"

#include <new>

// A failed open still yields a handle, with the stream already failed, so that the host can read
// why.
struct QZWriter {
    qz::CloudStreamWriter stream;
};

namespace {

constexpr const char* kNoWriter = "no writer (QZWriterOpen ran out of memory)";

// Whatever is thrown inside the call is recorded as memory exhaustion, so the writer fails every
// later call too.
template <typename Call> bool guarded(QZWriter* writer, Call call) {
    if (!writer) return false;
    try {
        return call(writer->stream);
    } catch (...) {
        writer->stream.failWithoutMemory();
        return false;
    }
}

} // namespace

extern "C" {

QZ_WRITER_API QZWriter* QZ_WRITER_CALL QZWriterOpen(const char* path, int32_t valueCount) {
    try {
        // A null path becomes the empty name, which the staged file refuses with a message.
        return new QZWriter{qz::CloudStreamWriter(path ? path : "", valueCount)};
    } catch (...) {
        return nullptr;
    }
}

QZ_WRITER_API const char* QZ_WRITER_CALL QZWriterError(const QZWriter* writer) {
    if (!writer) return kNoWriter;
    if (!writer->stream.failed()) return nullptr;
    const std::string& message = writer->stream.error();
    // The text belongs to the writer and goes with it. It is empty when even the short message
    // could not be stored.
    return message.empty() ? "out of memory" : message.c_str();
}

QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSample(QZWriter* writer, const float* position,
                                                    const float* normal, const float* values) {
    return guarded(writer, [&](qz::CloudStreamWriter& stream) {
        return stream.add(position, normal, values);
    });
}

QZ_WRITER_API bool QZ_WRITER_CALL QZWriterAddSamples(QZWriter* writer, size_t count,
                                                     const float* positions, const float* normals,
                                                     const float* values) {
    return guarded(writer, [&](qz::CloudStreamWriter& stream) {
        return stream.addMany(count, positions, normals, values);
    });
}

// A second close returns false and marks the writer failed, but the finished file stays: its
// temporary name was cleared by the rename.
QZ_WRITER_API bool QZ_WRITER_CALL QZWriterClose(QZWriter* writer) {
    return guarded(writer, [](qz::CloudStreamWriter& stream) { return stream.close(); });
}

// Without a successful close, the stream's staged file removes its temporary file here. Null is
// allowed.
QZ_WRITER_API void QZ_WRITER_CALL QZWriterDestroy(QZWriter* writer) { delete writer; }

} // extern "C"
