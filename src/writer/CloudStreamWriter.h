#pragma once

#include "spatial/BoundingBox.h"
#include "writer/CloudEncoding.h"
#include "writer/StagedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qz {

// Streams one cloud to a file, in the encoding its name selects: records are encoded into a
// buffer of bounded size that goes to a staged file whenever it fills, and closing gives the
// file its name. The first failure ends the writer: it keeps its message, discards the file and
// fails every later call.
//
// A writer is of one of two kinds, by its constructor. A float-array writer (the writer
// library's) writes a well-formed float-array header for a value count, takes samples through
// add and addMany, numbers them from 0, refuses what the file cannot carry, and at close fills
// in the header's point count (binary) and bounding box. A writer of a given header writes that
// header as it stands and takes records through addRecord, each as it stands too: nothing is
// derived, checked or filled in, so that whatever a header and its records say can be written.
// Either writes a binary header's description (the signature, in a well-formed file) only at
// close, so that a file whose writer never closed it does not load as a cloud.
class CloudStreamWriter {
public:
    // Both encodings hold at least one value per sample; XML files at most as many as the XML
    // reader takes, binary files as many as a 32-bit record size allows.
    static std::uint64_t maxValueCount(bool xml);

    // A float-array writer.
    CloudStreamWriter(const std::string& path, std::int64_t valueCount);
    // A writer of a given header; XML sample elements are named after its type.
    CloudStreamWriter(const std::string& path, const FileHeaderFields& header);

    // Samples of a float-array writer.
    bool add(const float* position, const float* normal, const float* values);
    bool addMany(std::size_t count, const float* positions, const float* normals,
                 const float* values);
    // A record of a writer of a given header.
    bool addRecord(const FileRecord& record);
    bool close();

    bool failed() const { return state_ == State::Failed; }
    // The message of the failure; empty while there was none.
    const std::string& error() const { return error_; }
    // For a failure that leaves no room to compose a message (memory exhausted).
    void failWithoutMemory() noexcept;

private:
    enum class State { Open, Closed, Failed };

    bool fail(std::string message);
    [[gnu::cold]] bool failSample(const char* why);
    // True while samples may be added; a closed writer fails from now on.
    bool usable();
    bool check(const float* position, const float* normal, const float* values);
    bool put(const char* data, std::size_t size);
    bool addBinary(std::size_t count, const float* positions, const float* normals,
                   const float* values);
    bool putLargeRecord(const FileRecord& record);
    // The record of the next sample (this writer's value count) over the given fields.
    FileRecord nextRecord(const float* position, const float* normal, const float* values) const;
    void putHeader(const FileHeaderFields& header);
    bool flush();
    bool completeHeader();
    bool signHeader();

    State state_ = State::Failed;
    bool xml_ = false;
    bool headerGiven_ = false;
    std::string sampleElement_;
    std::string description_; // of a binary header, written at close
    std::uint32_t valueCount_ = 0;
    std::uint64_t sampleCount_ = 0;
    BoundingBox box_;
    XmlBoxPlace xmlBoxPlace_;
    std::uint64_t recordSize_ = 0;
    std::unique_ptr<char[]> buffer_; // kBufferSize bytes, of which `used_` are taken
    std::size_t used_ = 0;
    std::string text_; // one XML record at a time
    StagedFile file_;
    std::string error_;
};

} // namespace qz
