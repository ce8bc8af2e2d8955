#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// Where the bytes of a binary file come from while a FileResource reads it: a regular file on
// disk (RegularFile), or, in tests, a stand-in such as a disk that fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Up to n bytes from the current position: the number delivered (fewer than asked may come
    // anywhere in the file), 0 at the end of the file, -1 when reading failed.
    virtual std::int64_t read(void* buffer, std::size_t n) = 0;
    // Moves to `offset` bytes from the start, beyond the end included; false when refused.
    virtual bool seekTo(std::uint64_t offset) = 0;
    // The size of the file now; 0 when it cannot be told.
    virtual std::uint64_t size() = 0;
};

} // namespace qz
