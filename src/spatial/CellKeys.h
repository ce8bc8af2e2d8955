#pragma once

#include "spatial/BoundingBox.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz {

// The most levels a cell key holds: three bits a level in 64 bits.
inline constexpr std::uint32_t kMostKeyLevels = 21;

// The cell key of a position below a root cell: the index of the child cell that holds it at
// each of `levels` levels, the root's child first, in the highest of the 3 x `levels` bits.
// Each cell is divided exactly as the octree divides it (its centre (min + max) x 0.5 in 32-bit
// floats, a coordinate on a centre plane or NaN in the lower half), so the key of a sample
// names the cells that insertion passes through on the way to its leaf.
std::uint64_t cellKey(const BoundingBox& rootCell, const Vec3& p, std::uint32_t levels);
// The cell keys of `count` positions at once (faster than one by one). With `outside`, it is
// set when a position lies outside `rootCell` (NaN coordinates count as inside).
void cellKeys(const BoundingBox& rootCell, const Vec3* const* positions, std::size_t count,
              std::uint32_t levels, std::uint64_t* keys, bool* outside = nullptr);

// Cell keys in storage that a caller lends for them (a cloud lends its list's storage): read
// and written by value, so that the storage may hold objects of another type before and after.
class CellKeys {
public:
    explicit CellKeys(void* storage) : bytes_(static_cast<unsigned char*>(storage)) {}
    std::uint64_t operator[](std::size_t i) const {
        std::uint64_t key;
        std::memcpy(&key, bytes_ + 8 * i, 8);
        return key;
    }
    void set(std::size_t i, std::uint64_t key) const { std::memcpy(bytes_ + 8 * i, &key, 8); }
    const void* at(std::size_t i) const { return bytes_ + 8 * i; }

private:
    unsigned char* bytes_;
};

} // namespace qz
