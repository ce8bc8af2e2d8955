#pragma once

// Texts made of one piece written many times over (long documents, many elements).

#include <cstddef>
#include <string>

namespace qztest {

inline std::string repeat(const std::string& text, int times) {
    std::string all;
    all.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

} // namespace qztest
