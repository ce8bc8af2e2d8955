#pragma once

#include "ColourMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzpc {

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

} // namespace qzpc
