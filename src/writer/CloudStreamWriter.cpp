#include "writer/CloudStreamWriter.h"

#include "io/FileFormat.h"
#include "writer/BinaryRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qz {

namespace {

// The buffer goes to the file whenever the next record would not fit: memory stays flat, and
// the file sees few large writes.
constexpr std::size_t kBufferSize = std::size_t(1) << 20;

// pointCount is a 32-bit field.
constexpr std::uint64_t kMaxBinarySamples = std::numeric_limits<std::uint32_t>::max();

// BoundingBox::expand with the same strict comparisons (a NaN changes nothing), written so that
// the compiler needs no branch: the writer grows the box for every sample.
void grow(BoundingBox& box, const float* p) {
    box.min.x = box.min.x > p[0] ? p[0] : box.min.x;
    box.max.x = box.max.x < p[0] ? p[0] : box.max.x;
    box.min.y = box.min.y > p[1] ? p[1] : box.min.y;
    box.max.y = box.max.y < p[1] ? p[1] : box.max.y;
    box.min.z = box.min.z > p[2] ? p[2] : box.min.z;
    box.max.z = box.max.z < p[2] ? p[2] : box.max.z;
}

} // namespace

std::uint64_t CloudStreamWriter::maxValueCount(bool xml) {
    if (xml) return format::kMaxXmlValueCount;
    return (std::numeric_limits<std::uint32_t>::max() - format::kFloatArrayRecordFixedSize) / 4;
}

CloudStreamWriter::CloudStreamWriter(const std::string& path, std::int64_t valueCount)
    : xml_(format::isXmlPath(path)) {
    // Steps: check the value count, create the staged file (which checks the name), write the
    // header with no samples and a box to be filled in at close.
    const std::uint64_t limit = maxValueCount(xml_);
    if (valueCount < 1 || static_cast<std::uint64_t>(valueCount) > limit) {
        fail("the value count " + std::to_string(valueCount) + " is not between 1 and " +
             std::to_string(limit) + (xml_ ? " (an XML file)" : " (a binary file)"));
        return;
    }
    valueCount_ = static_cast<std::uint32_t>(valueCount);
    if (!file_.open(path)) {
        fail(file_.error());
        return;
    }
    state_ = State::Open;
    buffer_ = std::make_unique<char[]>(kBufferSize);
    recordSize_ = format::floatArrayRecordSize(valueCount_);
    const FileHeaderFields header = floatArrayHeader(valueCount_);
    sampleElement_ = header.type;
    putHeader(header);
}

CloudStreamWriter::CloudStreamWriter(const std::string& path, const FileHeaderFields& header)
    : xml_(format::isXmlPath(path)), headerGiven_(true), sampleElement_(header.type) {
    // Steps: create the staged file, write the header as it stands (the XML box in its plain
    // form: it stays as given).
    if (!file_.open(path)) {
        fail(file_.error());
        return;
    }
    state_ = State::Open;
    buffer_ = std::make_unique<char[]>(kBufferSize);
    putHeader(header);
}

// A binary header carries kUnfinishedDescription until the close writes its own description,
// the signature in a well-formed file; an XML document is not whole until its end is written.
// A file left by a writer that never closed it does not load either way.
void CloudStreamWriter::putHeader(const FileHeaderFields& header) {
    std::string headerText;
    if (xml_) {
        appendXmlHeader(headerText, header, headerGiven_ ? nullptr : &xmlBoxPlace_);
    } else {
        FileHeaderFields unfinished = header;
        unfinished.description = kUnfinishedDescription;
        appendBinaryHeader(headerText, unfinished);
        description_ = header.description;
    }
    put(headerText.data(), headerText.size());
}

bool CloudStreamWriter::add(const float* position, const float* normal, const float* values) {
    // Steps: refuse what the file cannot carry, encode the record, grow the box.
    if (!check(position, normal, values)) return false;
    if (!xml_) {
        // The common case in short: the record fits in the buffer as it is.
        if (recordSize_ > kBufferSize - used_ || sampleCount_ == kMaxBinarySamples)
            return addBinary(1, position, normal, values);
        used_ = static_cast<std::size_t>(
            encodeBinaryRecord(buffer_.get() + used_, nextRecord(position, normal, values)) -
            buffer_.get());
        grow(box_, position);
        ++sampleCount_;
        return true;
    }
    text_.clear();
    appendXmlRecord(text_, sampleElement_, nextRecord(position, normal, values));
    if (!put(text_.data(), text_.size())) return false;
    grow(box_, position);
    ++sampleCount_;
    return true;
}

bool CloudStreamWriter::addMany(std::size_t count, const float* positions, const float* normals,
                                const float* values) {
    if (count == 0) return usable();
    if (xml_ || !positions || !normals || !values) {
        for (std::size_t i = 0; i < count; ++i)
            if (!add(positions + 3 * i, normals + 3 * i, values + std::size_t(valueCount_) * i))
                return false;
        return true;
    }
    return usable() && addBinary(count, positions, normals, values);
}

FileRecord CloudStreamWriter::nextRecord(const float* position, const float* normal,
                                         const float* values) const {
    FileRecord record;
    record.position = position;
    record.index = static_cast<std::uint32_t>(sampleCount_);
    record.normal = normal;
    record.size = valueCount_;
    record.values = values;
    record.valueCount = valueCount_;
    return record;
}

// As many records at a time as the buffer holds, encoded in one run; a record larger than the
// whole buffer goes in pieces.
bool CloudStreamWriter::addBinary(std::size_t count, const float* positions, const float* normals,
                                  const float* values) {
    for (std::size_t done = 0; done < count;) {
        if (sampleCount_ == kMaxBinarySamples)
            return fail("a binary file holds at most " + std::to_string(kMaxBinarySamples) +
                        " samples");
        const float* p = positions + 3 * done;
        RecordArrays run;
        run.positions = p;
        run.normals = normals + 3 * done;
        run.values = values + std::size_t(valueCount_) * done;
        run.valueCount = valueCount_;
        run.firstIndex = static_cast<std::uint32_t>(sampleCount_);
        std::size_t n = 1;
        if (recordSize_ > kBufferSize) {
            if (!putLargeRecord(nextRecord(run.positions, run.normals, run.values))) return false;
        } else {
            if (recordSize_ > kBufferSize - used_ && !flush()) return false;
            // One record fits now; the division for more is left out for a single sample.
            if (count - done > 1)
                n = static_cast<std::size_t>(
                    std::min<std::uint64_t>({count - done, (kBufferSize - used_) / recordSize_,
                                             kMaxBinarySamples - sampleCount_}));
            used_ = static_cast<std::size_t>(encodeBinaryRecords(buffer_.get() + used_, run, n) -
                                             buffer_.get());
        }
        for (std::size_t i = 0; i < n; ++i)
            grow(box_, p + 3 * i);
        sampleCount_ += n;
        done += n;
    }
    return true;
}

bool CloudStreamWriter::addRecord(const FileRecord& record) {
    // Steps: encode the record in the buffer, or in pieces when it is larger than the buffer.
    if (state_ != State::Open) return usable();
    if (xml_) {
        text_.clear();
        appendXmlRecord(text_, sampleElement_, record);
        if (!put(text_.data(), text_.size())) return false;
    } else {
        const std::uint64_t size = format::floatArrayRecordSize(record.valueCount);
        if (size > kBufferSize) {
            if (!putLargeRecord(record)) return false;
        } else {
            if (size > kBufferSize - used_ && !flush()) return false;
            // A record without values may have no values array at all.
            char* at = buffer_.get() + used_;
            at = record.valueCount > 0 ? encodeBinaryRecord(at, record)
                                       : encodeBinaryRecordStart(at, record);
            used_ = static_cast<std::size_t>(at - buffer_.get());
        }
    }
    ++sampleCount_;
    return true;
}

bool CloudStreamWriter::close() {
    // Steps: write what is buffered and the end of the document, fill in the header, name the
    // file.
    if (!usable()) return false;
    if (xml_) {
        text_.clear();
        appendXmlEnd(text_);
        if (!put(text_.data(), text_.size())) return false;
    }
    if (!flush() || (!headerGiven_ && !completeHeader()) || !signHeader()) return false;
    if (!file_.commit()) return fail(file_.error());
    state_ = State::Closed;
    return true;
}

// A message given before stays: the host may hold it.
void CloudStreamWriter::failWithoutMemory() noexcept {
    const bool failedBefore = state_ == State::Failed && !error_.empty();
    state_ = State::Failed;
    file_.discard();
    if (failedBefore) return;
    try {
        error_ = "out of memory";
    } catch (...) {
        error_.clear();
    }
}

bool CloudStreamWriter::fail(std::string message) {
    if (state_ != State::Failed || error_.empty()) error_ = std::move(message);
    state_ = State::Failed;
    file_.discard();
    buffer_.reset();
    used_ = 0;
    std::string().swap(text_);
    return false;
}

bool CloudStreamWriter::usable() {
    if (state_ == State::Closed) return fail("the writer has been closed already");
    return state_ == State::Open;
}

// The messages are composed apart from the checks, which run for every sample.
bool CloudStreamWriter::check(const float* position, const float* normal, const float* values) {
    if (state_ != State::Open) return usable();
    if (!position || !normal || !values)
        return failSample(": the position, normal and values must not be null");
    if (xml_ && (holdsNaN(position, 3) || holdsNaN(normal, 3) || holdsNaN(values, valueCount_)))
        return failSample(" holds NaN, which XML files cannot carry");
    return true;
}

bool CloudStreamWriter::failSample(const char* why) {
    return fail("sample " + std::to_string(sampleCount_) + why);
}

bool CloudStreamWriter::put(const char* data, std::size_t size) {
    while (size > 0) {
        if (used_ == kBufferSize && !flush()) return false;
        const std::size_t n = std::min(size, kBufferSize - used_);
        std::memcpy(buffer_.get() + used_, data, n);
        used_ += n;
        data += n;
        size -= n;
    }
    return true;
}

// The fixed part, then the values a buffer at a time.
bool CloudStreamWriter::putLargeRecord(const FileRecord& record) {
    if (!flush()) return false;
    used_ =
        static_cast<std::size_t>(encodeBinaryRecordStart(buffer_.get(), record) - buffer_.get());
    for (std::size_t at = 0; at < record.valueCount;) {
        const std::size_t n = std::min(record.valueCount - at, (kBufferSize - used_) / 4);
        used_ = static_cast<std::size_t>(
            encodeBinaryFloats(buffer_.get() + used_, record.values + at, n) - buffer_.get());
        at += n;
        if (!flush()) return false;
    }
    return true;
}

bool CloudStreamWriter::flush() {
    if (!file_.write(buffer_.get(), used_)) return fail(file_.error());
    used_ = 0;
    return true;
}

// The last step of a binary file: its own description in the place of kUnfinishedDescription.
bool CloudStreamWriter::signHeader() {
    if (xml_) return true;
    std::string field;
    appendBinaryText(field, description_);
    if (!file_.overwrite(kBinaryDescriptionOffset, field.data(), field.size()))
        return fail(file_.error());
    return true;
}

// The box of the positions (zeros on an axis no position had a number on), and in binary files the
// point count.
bool CloudStreamWriter::completeHeader() {
    const float low[3] = {box_.min.x, box_.min.y, box_.min.z};
    const float high[3] = {box_.max.x, box_.max.y, box_.max.z};
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        if (low[axis] <= high[axis]) {
            boxMin[axis] = low[axis];
            boxMax[axis] = high[axis];
        }
    }
    if (xml_) {
        const std::string box = xmlBoxText(boxMin, boxMax);
        if (box.size() != xmlBoxPlace_.width)
            return fail("the box's text does not fit its place in the header");
        if (!file_.overwrite(xmlBoxPlace_.offset, box.data(), box.size()))
            return fail(file_.error());
        return true;
    }
    std::string fields;
    appendBinaryBox(fields, boxMin, boxMax);
    std::string count;
    appendBinaryUnsigned(count, static_cast<std::uint32_t>(sampleCount_));
    if (!file_.overwrite(kBinaryBoxOffset, fields.data(), fields.size()) ||
        !file_.overwrite(kBinaryPointCountOffset, count.data(), count.size()))
        return fail(file_.error());
    return true;
}

} // namespace qz
