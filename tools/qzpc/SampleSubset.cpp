#include "SampleSubset.h"

namespace qzpc {

namespace {

// splitmix64: a small generator whose sequence depends on nothing but its seed.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

} // namespace

std::vector<std::size_t> evenSubset(std::size_t total, std::size_t wanted, std::uint64_t seed) {
    std::vector<std::size_t> picked;
    if (wanted >= total) {
        for (std::size_t i = 0; i < total; ++i)
            picked.push_back(i);
        return picked;
    }
    // Selection sampling: each number is taken with the chance that the picks still needed
    // have among the numbers still left.
    picked.reserve(wanted);
    Generator generator(seed);
    for (std::size_t i = 0; i < total && picked.size() < wanted; ++i) {
        const std::uint64_t left = total - i;
        if (generator.next() % left < wanted - picked.size()) picked.push_back(i);
    }
    return picked;
}

} // namespace qzpc
