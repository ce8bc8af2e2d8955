#include "CommandLine.h"
#include "Commands.h"
#include "LoadedFile.h"
#include "Picture.h"

#include "cloud/PointSample.h"
#include "spatial/BoundingBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace qzpc {

namespace {

constexpr Rgb kBackground = {40, 40, 40};
constexpr int kMaxSide = 16384;
constexpr int kMaxMargin = 8;
constexpr long kMaxDotRadius = 6;

// The smallest and largest of the finite values given.
struct Range {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();

    void add(float v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // v scaled from [lo, hi] to [0, 1]; for a range of one value, v itself clamped to [0, 1].
    float scale(float v) const {
        float t = hi > lo ? (v - lo) / (hi - lo) : v;
        if (!(t > 0.0f)) t = 0.0f;
        return std::min(t, 1.0f);
    }
};

std::uint8_t channel(float t) { return static_cast<std::uint8_t>(std::lround(t * 255.0f)); }

const qz::FloatArrayPointSample& sampleAt(const qz::FloatArrayPointCloud& cloud, std::size_t i) {
    return static_cast<const qz::FloatArrayPointSample&>(*cloud.samples[i]);
}

bool isFinite(const qz::Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float valueOf(const qz::FloatArrayPointSample& s, std::size_t k) {
    return k < s.values.size() ? s.values[k] : 0.0f;
}

} // namespace

int runView(const std::vector<std::string>& args) {
    const Arguments parsed =
        parseArguments(args, {{"--output", true, "-o"}, {"--axis"}, {"--size"}, {"--value"}});
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const std::optional<std::string> output = parsed.value("--output");
    if (!output) throw UsageError("-o OUT.png is needed");
    if (!hasExtension(*output, ".png"))
        throw UsageError("the picture is written as PNG: name it OUT.png, not " + *output);

    // Which coordinates run across and up the picture, and which one is depth.
    const std::string axis = parsed.value("--axis").value_or("z");
    int across = 0, up = 1, depth = 2;
    if (axis == "x") {
        across = 1, up = 2, depth = 0;
    } else if (axis == "y") {
        across = 0, up = 2, depth = 1;
    } else if (axis != "z") {
        throw UsageError("--axis is x, y or z");
    }
    int width = 512, height = 512;
    if (const auto size = parsed.value("--size")) {
        const std::vector<std::string> parts = splitList(*size, ',');
        if (parts.size() != 2) throw UsageError("--size is W,H");
        width =
            static_cast<int>(std::min<std::uint32_t>(parseCount(parts[0], "--size"), kMaxSide + 1));
        height =
            static_cast<int>(std::min<std::uint32_t>(parseCount(parts[1], "--size"), kMaxSide + 1));
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
            throw UsageError("--size: each side is 1 to " + std::to_string(kMaxSide) + " pixels");
    }
    std::optional<std::size_t> mappedValue;
    if (const auto value = parsed.value("--value")) mappedValue = parseCount(*value, "--value");

    const LoadedFile file = loadFile(parsed.positional[0]);
    forwardProblems(file, "view");
    if (!file.cloud) throw Failure(file.cannotLoad());
    const qz::FloatArrayPointCloud& cloud = *file.cloud;
    const std::size_t n = cloud.samples.size();
    if (mappedValue && *mappedValue >= cloud.valueCount)
        throw Failure("--value " + std::to_string(*mappedValue) + ": the samples hold " +
                      std::to_string(cloud.valueCount) + " values");
    const bool rgb = !mappedValue && cloud.valueCount >= 3;
    const std::size_t k = mappedValue.value_or(0);

    // Colours: one range for the three channels together, or the range of the mapped value.
    Range range;
    for (std::size_t i = 0; i < n; ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(cloud, i);
        if (!isFinite(s.position)) continue;
        if (rgb)
            for (std::size_t c = 0; c < 3; ++c)
                range.add(valueOf(s, c));
        else
            range.add(valueOf(s, k));
    }

    // The box of the finite positions, centred in the picture inside a margin and scaled to
    // fit; samples elsewhere are left out.
    qz::BoundingBox finiteBox;
    std::size_t leftOut = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const qz::Vec3& p = sampleAt(cloud, i).position;
        if (isFinite(p))
            finiteBox.expand(p);
        else
            ++leftOut;
    }
    const float boxMin[3] = {finiteBox.min.x, finiteBox.min.y, finiteBox.min.z};
    const float boxMax[3] = {finiteBox.max.x, finiteBox.max.y, finiteBox.max.z};
    const std::size_t drawn = n - leftOut;
    const int margin = std::min({kMaxMargin, width / 4, height / 4});
    const float roomAcross = static_cast<float>(width - 1 - 2 * margin);
    const float roomUp = static_cast<float>(height - 1 - 2 * margin);
    const float extentAcross = drawn ? boxMax[across] - boxMin[across] : 0.0f;
    const float extentUp = drawn ? boxMax[up] - boxMin[up] : 0.0f;
    float scale = 0.0f;
    if (extentAcross > 0.0f && extentUp > 0.0f)
        scale = std::min(roomAcross / extentAcross, roomUp / extentUp);
    else if (extentAcross > 0.0f)
        scale = roomAcross / extentAcross;
    else if (extentUp > 0.0f)
        scale = roomUp / extentUp;
    const float centreAcross = 0.5f * (boxMin[across] + boxMax[across]);
    const float centreUp = 0.5f * (boxMin[up] + boxMax[up]);
    const long radius =
        drawn
            ? std::clamp(std::lround(0.5 * std::min(roomAcross, roomUp) / std::sqrt(double(drawn))),
                         1L, kMaxDotRadius)
            : 1L;

    // Each sample a disc; nearer the eye (larger along the axis) wins where discs overlap.
    Picture picture(width, height, kBackground);
    std::vector<float> nearest(picture.pixels.size(), -std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(cloud, i);
        if (!isFinite(s.position)) continue;
        const float p[3] = {s.position.x, s.position.y, s.position.z};
        const double fx = 0.5 * (width - 1) + (double(p[across]) - centreAcross) * scale;
        const double fy = 0.5 * (height - 1) - (double(p[up]) - centreUp) * scale;
        if (!(fx > -radius - 1 && fx < width + radius && fy > -radius - 1 && fy < height + radius))
            continue;
        const long cx = std::lround(fx);
        const long cy = std::lround(fy);
        Rgb colour;
        if (rgb)
            colour = {channel(range.scale(valueOf(s, 0))), channel(range.scale(valueOf(s, 1))),
                      channel(range.scale(valueOf(s, 2)))};
        else
            colour = viridis(range.hi > range.lo ? range.scale(valueOf(s, k)) : 0.5f);
        for (long dy = -radius; dy <= radius; ++dy) {
            for (long dx = -radius; dx <= radius; ++dx) {
                const long x = cx + dx, y = cy + dy;
                if (dx * dx + dy * dy > radius * radius || x < 0 || y < 0 || x >= width ||
                    y >= height)
                    continue;
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                if (!(p[depth] > nearest[at])) continue;
                nearest[at] = p[depth];
                picture.pixels[at] = colour;
            }
        }
    }

    try {
        writePng(picture, *output);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }
    std::string left;
    if (leftOut > 0)
        left = " (" + counted(leftOut, "sample") +
               " left out: " + (leftOut == 1 ? "its position is" : "their positions are") +
               " not finite)";
    std::printf("wrote %s: %d x %d pixels, %s seen along %s%s\n", output->c_str(), width, height,
                counted(drawn, "sample").c_str(), axis.c_str(), left.c_str());
    return kExitOk;
}

} // namespace qzpc
