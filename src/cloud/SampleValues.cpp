/*
 * Keeps a float array in one of two states, told apart by the top bit of size_: storage_ holds the
 * floats themselves or the address of a heap block. relocate moves the values and switches state;
 * code that adds values then writes them through data() and sets the size. The assignment
 * operators build a temporary and swap it in, so a failed allocation leaves the target as it was.
 */
#include "cloud/SampleValues.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qz {

namespace {

std::uint32_t blockCapacity(const float* block) {
    std::uint32_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

} // namespace

SampleValues::SampleValues(std::initializer_list<float> values) {
    relocate(values.size());
    std::copy(values.begin(), values.end(), data());
    setSize(values.size());
}

SampleValues::SampleValues(const std::vector<float>& values) {
    relocate(values.size());
    std::copy(values.begin(), values.end(), data());
    setSize(values.size());
}

SampleValues::SampleValues(const SampleValues& other) {
    relocate(other.size());
    std::copy(other.begin(), other.end(), data());
    setSize(other.size());
}

SampleValues& SampleValues::operator=(const SampleValues& other) {
    if (this != &other) {
        SampleValues copy(other);
        swap(copy);
    }
    return *this;
}

SampleValues& SampleValues::operator=(const std::vector<float>& values) {
    SampleValues copy(values);
    swap(copy);
    return *this;
}

SampleValues& SampleValues::operator=(std::initializer_list<float> values) {
    SampleValues copy(values);
    swap(copy);
    return *this;
}

float* SampleValues::heap() const {
    // storage_ is aligned only for float, so the address is copied out of it; it is meaningful
    // only while kOnHeap is set.
    float* block;
    std::memcpy(&block, storage_, sizeof block);
    return block + 1;
}

std::size_t SampleValues::capacity() const { return onHeap() ? blockCapacity(heap() - 1) : size(); }

void SampleValues::relocate(std::size_t room) {
    const std::size_t n = size();
    if (room <= kInPlace) {
        if (!onHeap()) return;
        float kept[kInPlace];
        // The values wait in a local array because storage_ still holds the address that release
        // needs. The size must be at most 3 by now, which resizeExactly ensures by cutting it
        // first.
        std::copy_n(heap(), n, kept);
        release();
        std::copy_n(kept, n, inPlace());
        return;
    }
    if (room > max_size()) throw std::length_error("too many values for one sample");
    // A block whose first float holds its capacity; nothing changes until it is there.
    float* block = new float[room + 1];
    const std::uint32_t capacity = static_cast<std::uint32_t>(room);
    std::memcpy(block, &capacity, sizeof capacity);
    // data() still gives the old storage here, so the copy must come before release and the new
    // address.
    std::copy_n(data(), n, block + 1);
    release();
    std::memcpy(storage_, &block, sizeof block);
    size_ = static_cast<std::uint32_t>(n) | kOnHeap;
}

void SampleValues::freeHeap() {
    delete[](heap() - 1);
    size_ &= ~kOnHeap;
}

void SampleValues::resize(std::size_t n, float value) {
    const std::size_t had = size();
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    // Doubling spares repeated moves: from 3 values, resize(4) makes room for max(4, 6) = 6.
    if (n > room) relocate(std::max(n, 2 * had));
    if (n > had) std::fill(data() + had, data() + n, value);
    setSize(n);
}

void SampleValues::assignOnHeap(std::size_t n, float value) {
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    if (n > room) {
        // With the size at 0, relocate copies none of the values about to be overwritten.
        setSize(0);
        relocate(n);
    }
    std::fill_n(data(), n, value);
    setSize(n);
}

void SampleValues::push_back(float value) {
    const std::size_t had = size();
    // In place, capacity() equals size() and would make the array look full: the second push_back
    // would ask for max(2, 4) = 4 floats and go to the heap.
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    if (had == room) relocate(std::max<std::size_t>(2 * had, kInPlace + 1));
    data()[had] = value;
    setSize(had + 1);
}

void SampleValues::reserve(std::size_t n) {
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    if (n > room) relocate(n);
}

void SampleValues::swap(SampleValues& other) noexcept {
    std::swap(size_, other.size_);
    unsigned char held[sizeof storage_];
    std::memcpy(held, storage_, sizeof held);
    std::memcpy(storage_, other.storage_, sizeof held);
    std::memcpy(other.storage_, held, sizeof held);
}

void SampleValues::resizeExactly(std::size_t n) {
    const std::size_t kept = std::min(size(), n);
    setSize(kept);
    if (n <= kInPlace) {
        relocate(n);
    } else if (!onHeap() || capacity() != n) {
        // A fresh block of exactly n floats, the kept ones copied over.
        SampleValues fresh;
        fresh.relocate(n);
        std::copy_n(data(), kept, fresh.data());
        fresh.setSize(kept);
        swap(fresh);
    }
    std::fill(data() + kept, data() + n, 0.0f);
    setSize(n);
}

bool operator==(const SampleValues& a, const SampleValues& b) {
    // Float equality decides, so an array holding a NaN differs even from itself; spare capacity
    // does not count.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const SampleValues& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace qz
