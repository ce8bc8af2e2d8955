/*
 * Writes an RGB picture to a PNG file through libpng, row by row from the top, and turns failures
 * into exceptions after releasing the file and the libpng structures.
 */
#include "Picture.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace qzpc {

void writePng(const Picture& picture, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        throw std::runtime_error("cannot set up the PNG writer");
    }
    // libpng reports its errors by a long jump back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("cannot write the picture to " + path);
    }
    // From here until writing ends, an error jumps back without running destructors, so no object
    // that has one may be created in between.
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        // libpng reads width * 3 bytes from here, so Rgb must be just its three colour bytes,
        // without padding.
        const Rgb* row = &picture.pixels[static_cast<std::size_t>(y) * picture.width];
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show only here.
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

} // namespace qzpc
