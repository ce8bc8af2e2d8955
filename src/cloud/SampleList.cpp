/*
 * Keeps the entries in one of two vectors, 32-bit slot numbers or plain pointers; holdsSlots()
 * tells which is in use, and the other stays empty. While numbers are kept, push_back and set ask
 * slotOf for each new sample, and the first one without a number converts the whole list through
 * turnIntoPointers. From then on both store pointers, even for arena samples, until clear or an
 * assign whose samples all lie in the arena brings the numbers back.
 */
#include "cloud/SampleList.h"

#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"
#include "support/platform/PageBlocks.h"

#include <stdexcept>
#include <typeinfo>

namespace qz {

PointSample* SampleList::operator[](std::size_t i) const {
    return holdsSlots() ? arena_->slot(slots_[i]) : pointers_[i];
}

PointSample* SampleList::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("sample list entry out of range");
    return (*this)[i];
}

std::int64_t SampleList::slotOf(const PointSample* sample) const {
    // Only a sample of exactly this kind lies in a slab; the slab tells whose arena it is.
    if (!sample || typeid(*sample) != typeid(FloatArrayPointSample)) return -1;
    const std::int64_t slot = arena_->numberOf(static_cast<const FloatArrayPointSample*>(sample));
    // A number too large for 32 bits counts as no slot, so the list turns to pointers rather than
    // cut it short. The -1 of a foreign sample passes through unchanged.
    return slot <= std::int64_t(0xffffffffu) ? slot : -1;
}

void SampleList::push_back(PointSample* sample) {
    if (holdsSlots()) {
        const std::int64_t slot = slotOf(sample);
        if (slot >= 0) {
            slots_.push_back(static_cast<std::uint32_t>(slot));
            return;
        }
        turnIntoPointers();
    }
    pointers_.push_back(sample);
}

void SampleList::set(std::size_t i, PointSample* sample) {
    if (holdsSlots()) {
        const std::int64_t slot = slotOf(sample);
        if (slot >= 0) {
            slots_[i] = static_cast<std::uint32_t>(slot);
            return;
        }
        turnIntoPointers();
    }
    pointers_[i] = sample;
}

void SampleList::reserve(std::size_t n) {
    // Fresh storage is not touched yet: it may still be given large pages.
    if (holdsSlots()) {
        const bool fresh = slots_.capacity() == 0;
        slots_.reserve(n);
        if (fresh) platform::adviseLargePages(slots_.data(), sizeof(std::uint32_t) * n);
    } else {
        const bool fresh = pointers_.capacity() == 0;
        pointers_.reserve(n);
        if (fresh) platform::adviseLargePages(pointers_.data(), sizeof(PointSample*) * n);
    }
}

void SampleList::clear() {
    // Swapping with an empty temporary frees the storage, which vector::clear would keep.
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<PointSample*>().swap(pointers_);
    usesPointers_ = false;
}

std::vector<PointSample*> SampleList::pointers() const {
    if (!holdsSlots()) return pointers_;
    std::vector<PointSample*> all(slots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i)
        all[i] = arena_->slot(slots_[i]);
    return all;
}

void SampleList::assign(const std::vector<PointSample*>& samples) {
    // Slot numbers when every sample lies in the arena; the new entries are made in full first,
    // so that running out of memory leaves the list as it was.
    if (arena_) {
        std::vector<std::uint32_t> slots(samples.size());
        // An empty input leaves this true, so the list goes back to slot numbers.
        bool all = true;
        for (std::size_t i = 0; i < samples.size() && all; ++i) {
            const std::int64_t slot = slotOf(samples[i]);
            all = slot >= 0;
            // For -1 this stores a meaningless number, but the loop then ends and the vector is
            // dropped.
            slots[i] = static_cast<std::uint32_t>(slot);
        }
        if (all) {
            slots_.swap(slots);
            std::vector<PointSample*>().swap(pointers_);
            usesPointers_ = false;
            return;
        }
    }
    std::vector<PointSample*> copy(samples);
    pointers_.swap(copy);
    std::vector<std::uint32_t>().swap(slots_);
    usesPointers_ = true;
}

void SampleList::turnIntoPointers() {
    std::vector<PointSample*> all = pointers();
    // The spare place lets push_back append after the conversion without allocating. Whatever can
    // throw runs before the first swap, so a failure leaves the list unchanged.
    all.reserve(all.size() + 1);
    pointers_.swap(all);
    std::vector<std::uint32_t>().swap(slots_);
    usesPointers_ = true;
}

} // namespace qz
