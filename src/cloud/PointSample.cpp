#include "cloud/PointSample.h"

#include "io/PointCloudVisitor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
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

SampleValues::SampleValues(SampleValues&& other) noexcept : size_(other.size_) {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    other.size_ = 0;
}

SampleValues& SampleValues::operator=(const SampleValues& other) {
    if (this != &other) {
        SampleValues copy(other);
        swap(copy);
    }
    return *this;
}

SampleValues& SampleValues::operator=(SampleValues&& other) noexcept {
    if (this != &other) {
        release();
        size_ = other.size_;
        std::memcpy(storage_, other.storage_, sizeof storage_);
        other.size_ = 0;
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

SampleValues::~SampleValues() { release(); }

float* SampleValues::heap() const {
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
    std::copy_n(data(), n, block + 1);
    release();
    std::memcpy(storage_, &block, sizeof block);
    size_ = static_cast<std::uint32_t>(n) | kOnHeap;
}

void SampleValues::release() {
    if (!onHeap()) return;
    delete[](heap() - 1);
    size_ &= ~kOnHeap;
}

void SampleValues::resize(std::size_t n, float value) {
    const std::size_t had = size();
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    if (n > room) relocate(std::max(n, 2 * had));
    if (n > had) std::fill(data() + had, data() + n, value);
    setSize(n);
}

void SampleValues::assign(std::size_t n, float value) {
    const std::size_t room = onHeap() ? capacity() : kInPlace;
    if (n > room) {
        setSize(0);
        relocate(n);
    }
    std::fill_n(data(), n, value);
    setSize(n);
}

void SampleValues::push_back(float value) {
    const std::size_t had = size();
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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const SampleValues& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void PointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

void FloatArrayPointSample::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

namespace {

// A slab: a block aligned to its own size, so that a slot finds its slab by masking its
// address. `references` counts the live slots plus one for the thread that still hands slots
// out of it; whoever drops the count to zero frees the slab.
constexpr std::size_t kSlabBytes = std::size_t(1) << 18;
constexpr std::size_t kSlot = sizeof(FloatArrayPointSample);
constexpr std::size_t kSlotAlign = alignof(FloatArrayPointSample);

struct Slab {
    std::atomic<std::uint32_t> references{1};
};

constexpr std::size_t kFirstSlot = (sizeof(Slab) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
constexpr std::size_t kSlotsPerSlab = (kSlabBytes - kFirstSlot) / kSlot;

void release(Slab* slab) noexcept {
    if (slab->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~Slab();
        ::operator delete(static_cast<void*>(slab), std::align_val_t(kSlabBytes));
    }
}

// The slab a thread is filling; it lets go of it when full and when the thread ends.
struct SlabCursor {
    Slab* slab = nullptr;
    std::size_t used = 0;

    ~SlabCursor() {
        if (slab) release(slab);
    }

    void* take() {
        if (!slab || used == kSlotsPerSlab) {
            void* block = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes));
            if (slab) release(slab);
            slab = new (block) Slab;
            used = 0;
        }
        slab->references.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<unsigned char*>(slab) + kFirstSlot + kSlot * used++;
    }
};

// One cursor for the process, under a mutex. A cursor per thread would need a destructor at
// thread exit, and in a DLL that the host has already unloaded such a destructor hangs the
// exiting thread.
std::mutex gCursorMutex;
SlabCursor gCursor;

} // namespace

void* FloatArrayPointSample::operator new(std::size_t size) {
    if (size != kSlot) return ::operator new(size);
    std::lock_guard<std::mutex> hold(gCursorMutex);
    return gCursor.take();
}

void FloatArrayPointSample::operator delete(void* sample, std::size_t size) noexcept {
    if (!sample) return;
    if (size != kSlot) {
        ::operator delete(sample);
        return;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(sample);
    release(reinterpret_cast<Slab*>(at & ~(std::uintptr_t(kSlabBytes) - 1)));
}

} // namespace qz
