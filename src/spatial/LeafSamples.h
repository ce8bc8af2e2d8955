#pragma once

#include "support/IndexIterator.h"

#include <cstddef>
#include <cstdint>

namespace qz {

class PointSample;
class FloatArrayPointSample;

// The sample pointers of one leaf, in arrival order; non-owning. A leaf made by a whole build
// looks at its run of the tree's shared list, in which every leaf's samples follow each other,
// or, once the cloud has laid its samples out in leaf order, at a run of samples that lie one
// after the other in memory. The first sample inserted afterwards gives the leaf a list of its
// own.
//
// A run may carry the number of its first sample's code in the tree's codes (see
// spatial/SampleCodes.h), which the tree sets once the run's samples are in place.
class LeafSamples {
public:
    using const_iterator = IndexIterator<LeafSamples, PointSample*, std::uint32_t>;
    using iterator = const_iterator;
    using value_type = PointSample*;

    LeafSamples() = default;
    ~LeafSamples();
    LeafSamples(const LeafSamples&) = delete;
    LeafSamples& operator=(const LeafSamples&) = delete;

    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, size_); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    PointSample* front() const { return (*this)[0]; }
    PointSample* back() const { return (*this)[size_ - 1]; }
    PointSample* operator[](std::size_t i) const { return isRun() ? runSample(i) : items_[i]; }

    // A run of FloatArrayPointSamples one after the other: the first one, or null for a list.
    const FloatArrayPointSample* run() const {
        return isRun() ? reinterpret_cast<const FloatArrayPointSample*>(items_) : nullptr;
    }
    // The number of a run's first code, or kNoCodes when the run has none (and for a list).
    std::uint32_t firstCode() const { return isRun() ? capacity_ & ~kRunBit : kNoCodes; }
    // Gives a run the number of its first code (below kNoCodes); a list ignores it.
    void setFirstCode(std::uint32_t first) {
        if (isRun()) capacity_ = kRunBit | first;
    }
    static constexpr std::uint32_t kNoCodes = 0x7fffffffu;
    // The list of pointers when the leaf is not a run.
    PointSample* const* list() const { return items_; }

    // Appends one pointer. If memory runs out the list stays as it was.
    void push_back(PointSample* sample);
    // Empties the list and frees what it owns.
    void clear();
    // Looks at `count` pointers of a list that outlives this one.
    void view(PointSample* const* first, std::uint32_t count);
    // Holds the `count` samples found at `places`: as a run when they lie one after the other,
    // otherwise in a list of its own. If memory runs out the leaf stays as it was.
    void place(PointSample* const* places, std::uint32_t count);
    // Where a viewed list starts, or null.
    PointSample* const* viewed() const { return capacity_ == 0 && size_ ? items_ : nullptr; }

    friend bool operator==(const LeafSamples& a, const LeafSamples& b);
    friend bool operator!=(const LeafSamples& a, const LeafSamples& b) { return !(a == b); }

private:
    static constexpr std::uint32_t kRunBit = 0x80000000u;
    bool isRun() const { return (capacity_ & kRunBit) != 0; }
    PointSample* runSample(std::size_t i) const;

    PointSample** items_ = nullptr;
    std::uint32_t size_ = 0;
    // 0 while the list is empty or viewed; for a run kRunBit with the number of its first code
    // (kNoCodes for none); otherwise the room of the owned list, below kRunBit.
    std::uint32_t capacity_ = 0;
};

} // namespace qz
