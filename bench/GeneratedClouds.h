#pragma once

#include <cstdint>
#include <string>

// The seeded inputs of the benchmark scripts, written through the writer library (clouds) or as
// PLY files (for qzpc convert): the same bytes on every run. Each returns false, having said why
// on standard error, when the file cannot be written.
namespace qzbench {

// `count` samples of three values in the unit cube, normals (0, 0, 1); XML for a name ending in
// .xml, binary otherwise.
bool writeCubeCloud(const std::string& path, std::uint32_t count);

// `count` samples of a scan's spread: positions in [0, 100)^3, normals and three values with
// components in [0, 1), as the scan files below draw them.
bool writeScanCloud(const std::string& path, std::uint32_t count);

// A wave z = 0.3 sin x cos y over a `columns` x `rows` grid of the square [0, 10]^2, with its
// surface normals and `valueCount` values (1 or 3): z + 0.5, then x / 10 and y / 10.
bool writeWaveCloud(const std::string& path, std::uint32_t columns, std::uint32_t rows,
                    std::uint32_t valueCount);

// `count` queries of qzpc nearest as CSV lines "x,y,z" over the wave's square, every second one
// with the normal (0, 0, 1); a column header first.
bool writeWaveQueries(const std::string& path, std::uint32_t count);

// A binary little-endian PLY file of `count` vertices: float x, y, z in [0, 100) and intensity.
bool writeBinaryScan(const std::string& path, std::uint32_t count);

// An ASCII PLY file of `count` vertices: float x, y, z, nx, ny, nz and uchar red, green, blue.
bool writeAsciiScan(const std::string& path, std::uint32_t count);

// An ASCII PLY file of one vertex: x, y, z and `properties` float properties p0, p1, ...
bool writeWideVertex(const std::string& path, std::uint32_t properties);

} // namespace qzbench
