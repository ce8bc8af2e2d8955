#pragma once

#include "support/IndexIterator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

class PointSample;
class SampleArena;

// The samples of a cloud, in insertion order: a list of pointers that reads like a
// std::vector<PointSample*>. While every sample lies in a slot of the cloud's arena it keeps the
// slots' numbers instead, four bytes each whatever the size of a pointer; the first other
// sample (of another kind, from another arena, or none) turns every entry into a pointer.
//
// Threading guarantees: none of its own; it is guarded like the cloud that holds it.
class SampleList {
public:
    using const_iterator = IndexIterator<SampleList, PointSample*, std::size_t>;
    using iterator = const_iterator;
    using value_type = PointSample*;
    using size_type = std::size_t;

    // A list for the slots of `arena` (none: pointers only).
    explicit SampleList(const SampleArena* arena = nullptr) : arena_(arena) {}

    std::size_t size() const { return holdsSlots() ? slots_.size() : pointers_.size(); }
    bool empty() const { return size() == 0; }
    PointSample* operator[](std::size_t i) const;
    // As operator[], but throws std::out_of_range past the end.
    PointSample* at(std::size_t i) const;
    PointSample* front() const { return (*this)[0]; }
    PointSample* back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, size()); }

    // Appends one entry. If memory runs out the list stays as it was.
    void push_back(PointSample* sample);
    // Entry i names `sample` from now on.
    void set(std::size_t i, PointSample* sample);
    // Room for n entries without a reallocation.
    void reserve(std::size_t n);
    // Empties the list and gives its storage back.
    void clear();

    // The slot numbers, while the list keeps them (every entry a slot of the arena), or null.
    bool holdsSlots() const { return arena_ && !usesPointers_; }
    std::uint32_t* slots() { return holdsSlots() ? slots_.data() : nullptr; }
    const SampleArena* arena() const { return arena_; }

    // The entries as pointers, and the entries set from pointers (slot numbers again where they
    // can be); for the operations that need a plain array.
    std::vector<PointSample*> pointers() const;
    void assign(const std::vector<PointSample*>& samples);

private:
    // The number of the arena slot `sample` lies in, or -1 when it lies in none.
    std::int64_t slotOf(const PointSample* sample) const;
    // Every entry from now on a pointer.
    void turnIntoPointers();

    const SampleArena* arena_;
    bool usesPointers_ = false;
    std::vector<std::uint32_t> slots_;
    std::vector<PointSample*> pointers_;
};

} // namespace qz
