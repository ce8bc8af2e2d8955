#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qz {

// The values of one sample: a growable array of floats that keeps up to three of them in place
// and more on the heap, so that the common sample carries its values without an allocation of
// their own. It reads and writes like a std::vector<float>. capacity() tells the floats held on
// the heap, or the size while the values are kept in place (nothing spare is then allocated).
class SampleValues {
public:
    using value_type = float;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = float&;
    using const_reference = const float&;
    using pointer = float*;
    using const_pointer = const float*;
    using iterator = float*;
    using const_iterator = const float*;

    static constexpr std::uint32_t kInPlace = 3;

    SampleValues() = default;
    SampleValues(std::initializer_list<float> values);
    SampleValues(const std::vector<float>& values);
    SampleValues(const SampleValues& other);
    // Moves are inline: a cloud moves its samples in memory when it lays them out.
    SampleValues(SampleValues&& other) noexcept : size_(other.size_) {
        std::memcpy(storage_, other.storage_, sizeof storage_);
        other.size_ = 0;
    }
    SampleValues& operator=(const SampleValues& other);
    SampleValues& operator=(SampleValues&& other) noexcept {
        if (this != &other) {
            release();
            size_ = other.size_;
            std::memcpy(storage_, other.storage_, sizeof storage_);
            other.size_ = 0;
        }
        return *this;
    }
    SampleValues& operator=(const std::vector<float>& values);
    SampleValues& operator=(std::initializer_list<float> values);
    ~SampleValues() { release(); }

    std::size_t size() const { return size_ & ~kOnHeap; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const;
    // The largest number of values an array can hold.
    static std::size_t max_size() { return kOnHeap - 1; }

    float* data() { return onHeap() ? heap() : inPlace(); }
    const float* data() const { return onHeap() ? heap() : inPlace(); }
    float* begin() { return data(); }
    float* end() { return data() + size(); }
    const float* begin() const { return data(); }
    const float* end() const { return data() + size(); }
    float& operator[](std::size_t i) { return data()[i]; }
    const float& operator[](std::size_t i) const { return data()[i]; }
    float& front() { return data()[0]; }
    const float& front() const { return data()[0]; }
    float& back() { return data()[size() - 1]; }
    const float& back() const { return data()[size() - 1]; }

    // As std::vector: new entries are `value` (0 by default); storage only grows.
    void resize(std::size_t n, float value = 0.0f);
    void assign(std::size_t n, float value) {
        // Values that fit in place, in place: every sample a reader makes starts so.
        if (!onHeap() && n <= kInPlace) {
            std::fill_n(inPlace(), n, value);
            setSize(n);
            return;
        }
        assignOnHeap(n, value);
    }
    template <class It> void assign(It first, It last) {
        SampleValues fresh;
        for (; first != last; ++first)
            fresh.push_back(*first);
        swap(fresh);
    }
    void assign(std::initializer_list<float> values) { *this = values; }
    void push_back(float value);
    void clear() { setSize(0); }
    void reserve(std::size_t n);
    void shrink_to_fit() { resizeExactly(size()); }
    void swap(SampleValues& other) noexcept;

    // Exactly n entries: the first ones kept, new ones 0, and no spare storage.
    void resizeExactly(std::size_t n);

    operator std::vector<float>() const { return std::vector<float>(begin(), end()); }

private:
    static constexpr std::uint32_t kOnHeap = 0x80000000u;

    bool onHeap() const { return (size_ & kOnHeap) != 0; }
    float* inPlace() { return reinterpret_cast<float*>(storage_); }
    const float* inPlace() const { return reinterpret_cast<const float*>(storage_); }
    float* heap() const;
    void setSize(std::size_t n) { size_ = static_cast<std::uint32_t>(n) | (size_ & kOnHeap); }
    // Moves the values into storage for exactly `room` floats (in place when they fit).
    void relocate(std::size_t room);
    void release() {
        if (onHeap()) freeHeap();
    }
    void freeHeap();
    void assignOnHeap(std::size_t n, float value);

    // The number of values, and kOnHeap while they live on the heap: storage_ then holds the
    // address of a block whose first float's bits are its capacity.
    std::uint32_t size_ = 0;
    alignas(float) unsigned char storage_[kInPlace * sizeof(float)];
};

bool operator==(const SampleValues& a, const SampleValues& b);
bool operator==(const SampleValues& a, const std::vector<float>& b);
inline bool operator==(const std::vector<float>& a, const SampleValues& b) { return b == a; }
inline bool operator!=(const SampleValues& a, const SampleValues& b) { return !(a == b); }
inline bool operator!=(const SampleValues& a, const std::vector<float>& b) { return !(a == b); }
inline bool operator!=(const std::vector<float>& a, const SampleValues& b) { return !(b == a); }

} // namespace qz
