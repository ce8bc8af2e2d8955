#pragma once

#include <algorithm>
#include <cstddef>

namespace qz {

// Sorts [first, first + count) by `less`: by insertion when the run is as short as a leaf's,
// where that beats std::sort, otherwise by std::sort. Not stable beyond the insertion sort.
template <class T, class Less> void sortShortRun(T* first, std::size_t count, Less less) {
    if (count > 64) {
        std::sort(first, first + count, less);
        return;
    }
    for (std::size_t j = 1; j < count; ++j) {
        const T v = first[j];
        std::size_t k = j;
        for (; k > 0 && less(v, first[k - 1]); --k)
            first[k] = first[k - 1];
        first[k] = v;
    }
}

} // namespace qz
