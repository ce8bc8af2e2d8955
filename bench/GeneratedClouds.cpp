/*
 * Writes synthetic point clouds, PLY scans and query lists whose content depends only on the
 * arguments. Clouds go through writeCloud, which takes a callback that fills one sample at a time;
 * the other files go through writeStaged, which runs a body on an open file and publishes the
 * result by renaming it. Where random numbers are used, the generator starts from a set seed, so
 * the order of the draws is part of the output: moving one changes the bytes that follow.
 */
#include "GeneratedClouds.h"

#include "SampleWriting.h"

#include "common/Lcg.h"
#include "common/LittleEndianBytes.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace qzbench {

namespace {

// A cloud written through writeSamples; a failure is said on standard error.
bool writeCloud(const std::string& path, std::uint32_t count, std::uint32_t valueCount,
                const FillSample& fill) {
    // An empty string means success.
    const std::string failure = writeSamples(path, count, valueCount, fill);
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    return failure.empty();
}

// A file written under PATH.part by `body` and renamed once complete.
bool writeStaged(const std::string& path, const std::function<bool(std::FILE*)>& body) {
    const std::string partial = path + ".part";
    // Binary mode for the text files too: on Windows, text mode would expand every newline byte,
    // even one inside a binary float.
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    bool ok = file != nullptr && body(file);
    // fclose stands first so that the file is closed even when the body failed. Its result counts
    // because buffered bytes may only reach the disk here.
    if (file) ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::remove(partial.c_str());
    }
    return ok;
}

// The PLY header of one vertex element: "format", the count and "TYPE NAME" properties.
void plyHeader(std::FILE* file, const char* format, std::uint32_t count,
               const std::vector<std::string>& properties) {
    // The properties are listed in the order given, and the body must write each vertex's numbers
    // in that same order.
    std::fprintf(file, "ply\nformat %s 1.0\nelement vertex %u\n", format, count);
    for (const std::string& property : properties)
        std::fprintf(file, "property %s\n", property.c_str());
    std::fputs("end_header\n", file);
}

} // namespace

bool writeCubeCloud(const std::string& path, std::uint32_t count) {
    // The count shifts the seed, so a smaller cloud is not simply the start of a larger one: 1000
    // samples start from 20262225.
    qztest::Lcg random(20261225u + count);
    return writeCloud(path, count, 3, [&](std::uint32_t, float* p, float* n, float* v) {
        for (int k = 0; k < 3; ++k)
            p[k] = random.unit();
        n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
        for (int k = 0; k < 3; ++k)
            v[k] = random.unit();
    });
}

bool writeScanCloud(const std::string& path, std::uint32_t count) {
    qztest::Lcg random(19700101u);
    // The sample index is ignored: each call takes the next nine draws, so a sample's numbers
    // depend on how many calls came before it.
    return writeCloud(path, count, 3, [&](std::uint32_t, float* p, float* n, float* v) {
        for (int k = 0; k < 3; ++k)
            p[k] = 100.0f * random.unit();
        for (int k = 0; k < 3; ++k)
            n[k] = random.unit();
        for (int k = 0; k < 3; ++k)
            v[k] = random.unit();
    });
}

bool writeWaveCloud(const std::string& path, std::uint32_t columns, std::uint32_t rows,
                    std::uint32_t valueCount) {
    // One column or one row would make a divisor below zero.
    if (columns < 2 || rows < 2 || (valueCount != 1 && valueCount != 3)) {
        std::fprintf(stderr, "a wave needs a grid of 2 x 2 or more and 1 or 3 values\n");
        return false;
    }
    return writeCloud(
        path, columns * rows, valueCount, [&](std::uint32_t i, float* p, float* n, float* v) {
            // The samples run column by column. With 5 columns and 3 rows, sample 7 is in column
            // 2, row 1, which gives x = 10 * 2 / 4 = 5 and y = 10 * 1 / 2 = 5.
            const double x = 10.0 * (i / rows) / (columns - 1);
            const double y = 10.0 * (i % rows) / (rows - 1);
            const double z = 0.3 * std::sin(x) * std::cos(y);
            // The normal of the surface, from the gradient of z.
            const double gx = -0.3 * std::cos(x) * std::cos(y),
                         gy = 0.3 * std::sin(x) * std::sin(y);
            // gx and gy are already the negated slopes, and the 1 under the root keeps the length
            // from being zero. At x = y = 0 the normal is about (-0.287, 0, 0.958).
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            p[0] = float(x), p[1] = float(y), p[2] = float(z);
            n[0] = float(gx / length), n[1] = float(gy / length), n[2] = float(1.0 / length);
            v[0] = float(z + 0.5);
            if (valueCount == 3) v[1] = float(x / 10.0), v[2] = float(y / 10.0);
        });
}

bool writeWaveQueries(const std::string& path, std::uint32_t count) {
    return writeStaged(path, [count](std::FILE* file) {
        qztest::Lcg random(20240611u);
        std::fputs("x,y,z,nx,ny,nz\n", file);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The ranges reach 0.2 past the square and 0.1 past the wave's height of 0.3, so some
            // queries can fall outside the cloud. Drawing in separate initializers fixes the
            // order, which function arguments would not.
            const float x = random.range(-0.2f, 10.2f), y = random.range(-0.2f, 10.2f);
            const float z = random.range(-0.4f, 0.4f);
            std::fprintf(file, i % 2 ? "%.6g,%.6g,%.6g,0,0,1\n" : "%.6g,%.6g,%.6g\n", x, y, z);
        }
        // The stream's error flag stays set, so one check covers all the writes above.
        return std::ferror(file) == 0;
    });
}

bool writeBinaryScan(const std::string& path, std::uint32_t count) {
    return writeStaged(path, [count](std::FILE* file) {
        qztest::Lcg random(20261222u);
        plyHeader(file, "binary_little_endian", count,
                  {"float x", "float y", "float z", "float intensity"});
        // Little-endian whatever the host.
        qztest::Bytes bytes;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A braced list is evaluated left to right, so the four draws keep their order.
            const float row[4] = {100.0f * random.unit(), 100.0f * random.unit(),
                                  100.0f * random.unit(), random.unit()};
            for (const float f : row)
                bytes.f32(f);
            std::vector<std::uint8_t>& block = bytes.data;
            // Rows collect until the block holds 1 MiB, which is 65536 rows of 16 bytes; the last
            // vertex flushes what remains. A count of zero leaves the header alone.
            if (block.size() >= (1u << 20) || i + 1 == count) {
                if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) return false;
                block.clear();
            }
        }
        return std::ferror(file) == 0;
    });
}

bool writeAsciiScan(const std::string& path, std::uint32_t count) {
    return writeStaged(path, [count](std::FILE* file) {
        qztest::Lcg random(20240611u);
        plyHeader(file, "ascii", count,
                  {"float x", "float y", "float z", "float nx", "float ny", "float nz", "uchar red",
                   "uchar green", "uchar blue"});
        // The text of the numbers in double precision, as a scanner's export writes them.
        for (std::uint32_t i = 0; i < count; ++i) {
            double f[6];
            for (double& v : f)
                v = random.unit();
            int c[3];
            // The cast truncates: a draw of 0.5 gives 127.5 and is stored as 127.
            for (int& v : c)
                v = static_cast<int>(255.0 * random.unit());
            std::fprintf(file, "%.6g %.6g %.6g %.4f %.4f %.4f %d %d %d\n", 100 * f[0], 100 * f[1],
                         100 * f[2], f[3], f[4], f[5], c[0], c[1], c[2]);
        }
        return std::ferror(file) == 0;
    });
}

bool writeWideVertex(const std::string& path, std::uint32_t properties) {
    return writeStaged(path, [properties](std::FILE* file) {
        std::vector<std::string> names = {"float x", "float y", "float z"};
        for (std::uint32_t i = 0; i < properties; ++i)
            names.push_back("float p" + std::to_string(i));
        plyHeader(file, "ascii", 1, names);
        // The row is sized by the same list as the header, so the two agree: two extra properties
        // give five zeros.
        for (std::size_t i = 0; i < names.size(); ++i)
            std::fputs(i ? " 0" : "0", file);
        std::fputc('\n', file);
        return std::ferror(file) == 0;
    });
}

} // namespace qzbench
