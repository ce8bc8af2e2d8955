/*
 * Keeps a leaf's sample pointers in one of three forms, told apart by capacity_ alone: a viewed
 * list (0), a run of adjacent samples (top bit set) or an owned list (its room). Changes of form
 * go through clear, which frees only an owned list.
 */
#include "spatial/LeafSamples.h"

#include "cloud/PointSample.h"

#include <algorithm>
#include <new>

namespace qz {

LeafSamples::~LeafSamples() { clear(); }

// The stride is that of FloatArrayPointSample, so the cast must come before the addition.
PointSample* LeafSamples::runSample(std::size_t i) const {
    const FloatArrayPointSample* first = reinterpret_cast<const FloatArrayPointSample*>(items_);
    return const_cast<FloatArrayPointSample*>(first + i);
}

void LeafSamples::push_back(PointSample* sample) {
    if (capacity_ == 0 || isRun() || size_ == capacity_) {
        // A list of its own, twice as long (a viewed list or a run is copied into it); its room
        // stays below the bit that marks a run.
        const std::uint32_t count = size_;
        // Below 2^30 the doubled count stays under kRunBit; a viewed list of 5 grows to 10, an
        // empty one to 4.
        if (count >= kRunBit / 2) throw std::bad_alloc();
        const std::uint32_t grown = std::max<std::uint32_t>(4, count * 2);
        PointSample** fresh = new PointSample*[grown];
        for (std::uint32_t i = 0; i < count; ++i)
            fresh[i] = (*this)[i];
        // Only now may the old form go: the loop above reads through it, and a failed allocation
        // must leave it intact.
        clear();
        items_ = fresh;
        size_ = count;
        capacity_ = grown;
    }
    items_[size_++] = sample;
}

void LeafSamples::clear() {
    if (capacity_ != 0 && !isRun()) delete[] items_;
    items_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void LeafSamples::view(PointSample* const* first, std::uint32_t count) {
    clear();
    items_ = const_cast<PointSample**>(first);
    // capacity_ stays 0 from clear, so the next push_back copies the list instead of writing into
    // it.
    size_ = count;
}

// Needs a count of at least 1, as places[0] is read first; a single sample always becomes a run.
void LeafSamples::place(PointSample* const* places, std::uint32_t count) {
    const unsigned char* first = reinterpret_cast<const unsigned char*>(places[0]);
    bool oneAfterAnother = true;
    for (std::uint32_t i = 1; i < count && oneAfterAnother; ++i)
        oneAfterAnother = reinterpret_cast<const unsigned char*>(places[i]) ==
                          first + i * sizeof(FloatArrayPointSample);
    if (oneAfterAnother) {
        clear();
        items_ = reinterpret_cast<PointSample**>(const_cast<unsigned char*>(first));
        size_ = count;
        capacity_ = kRunBit | kNoCodes;
        return;
    }
    PointSample** own = new PointSample*[count];
    std::copy_n(places, count, own);
    clear();
    items_ = own;
    size_ = count;
    capacity_ = count;
}

bool operator==(const LeafSamples& a, const LeafSamples& b) {
    // Compares addresses in order, whatever form each side has.
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace qz
