#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzpc {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
static_assert(sizeof(Rgb) == 3, "rows of Rgb are PNG rows");

// An 8-bit RGB picture, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Picture(int width, int height, Rgb background)
        : width(width), height(height),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background) {}
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Writes the picture as a PNG file; throws std::runtime_error when it cannot.
void writePng(const Picture& picture, const std::string& path);

// The viridis colour map at t in [0, 1] (clamped; NaN counts as 0): dark blue through green
// to yellow, evenly bright to the eye.
Rgb viridis(float t);

} // namespace qzpc
