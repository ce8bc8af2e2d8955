#pragma once

#include <cstddef>
#include <iterator>

namespace qz {

// A forward iterator over a container that hands out its elements by position (operator[]
// returning by value), for lists whose entries are computed rather than stored as they read.
template <class Container, class Element, class Index> class IndexIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = Element;

    IndexIterator(const Container& container, Index i) : container_(&container), i_(i) {}
    Element operator*() const { return (*container_)[i_]; }
    IndexIterator& operator++() {
        ++i_;
        return *this;
    }
    IndexIterator operator++(int) {
        const IndexIterator before = *this;
        ++i_;
        return before;
    }
    bool operator==(const IndexIterator& o) const {
        return i_ == o.i_ && container_ == o.container_;
    }
    bool operator!=(const IndexIterator& o) const { return !(*this == o); }

private:
    const Container* container_;
    Index i_;
};

} // namespace qz
