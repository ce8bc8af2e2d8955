#pragma once

#include "writer/CloudEncoding.h"

#include <cstddef>
#include <cstdint>

namespace qzpc {

// A cloud on its way to another file: the header it is written with, and its samples one
// record at a time, read where they lie (the loaded cloud, the PLY vertices): nothing is
// copied but the record being written. The header's point count and box are those of the
// samples as they stand; a conversion that leaves samples out sets the count again.
class CloudRecords {
public:
    virtual ~CloudRecords() = default;

    qz::FileHeaderFields& header() { return header_; }
    const qz::FileHeaderFields& header() const { return header_; }
    // The "values" count of the header's first "values" variable, or 0.
    std::uint32_t headerValueCount() const;

    virtual std::size_t count() const = 0;
    // The number of values of sample `i`.
    virtual std::size_t valueCount(std::size_t i) const = 0;
    // Sample `i` as a record; it points into this object and stays valid until the next call.
    virtual qz::FileRecord record(std::size_t i) = 0;

protected:
    qz::FileHeaderFields header_;
};

} // namespace qzpc
