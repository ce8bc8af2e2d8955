/*
 * Draws a loaded point cloud as a PNG picture, or hands it to the page writer for an HTML view.
 * The output's extension picks the path while the options are parsed, before the file is loaded.
 * For a picture, one pass over the samples finds the bounding box and the drawn count, from which
 * the projection gets its scale and dot size; another finds the value range for the colours, and a
 * last one paints the discs against a depth buffer. These passes must leave out the same samples,
 * those with a position that is not finite, or the frame, the colours and the reported counts
 * would disagree.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "LoadedFile.h"
#include "Picture.h"
#include "SampleAccess.h"
#include "ViewPage.h"

#include "cloud/PointSample.h"
#include "spatial/BoundingBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

namespace qzpc {

namespace {

constexpr Rgb kBackground = {40, 40, 40};
constexpr int kMaxSide = 16384;
constexpr int kMaxMargin = 8;
// A long, like the result of std::lround, because std::clamp needs all its arguments to have one
// type.
constexpr long kMaxDotRadius = 6;

// What the command line asks for.
struct ViewOptions {
    std::string file;
    std::string output;
    std::string axis;
    // Which coordinates run across and up the picture, and which one is depth.
    int across = 0, up = 1, depth = 2;
    int width = 0, height = 0;
    // The value mapped through the colour map, and whether the command line names it.
    std::size_t mappedValue = 0;
    // Kept apart from mappedValue, which also holds the default: an explicit --value 0 switches a
    // cloud of three or more values from red, green and blue to the colour map, while the default
    // 0 does not.
    bool valueGiven = false;
    // An HTML page in place of the picture, drawing at most maxPoints samples.
    bool page = false;
    std::size_t maxPoints = 0;
};

int side(const std::string& text) {
    // A larger side is cut to 16385 before the cast, so it fits an int and still fails the
    // caller's check against kMaxSide.
    return static_cast<int>(std::min<std::uint32_t>(parseCount(text, "--size"), kMaxSide + 1));
}

ViewOptions parseViewOptions(const Arguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    ViewOptions o;
    o.file = parsed.positional[0];
    const std::optional<std::string> output = parsed.value("--output");
    if (!output) throw UsageError("-o OUT.png is needed (or -o OUT.html for a page)");
    o.page = hasExtension(*output, ".html");
    if (!o.page && !hasExtension(*output, ".png"))
        throw UsageError("the picture is written as PNG: name it OUT.png, not " + *output +
                         " (or OUT.html for a page)");
    o.output = *output;
    // The value is dereferenced unchecked, here and for --max-points, --axis and --size, so each
    // of these options must keep a default in the table in viewCommand.
    o.mappedValue = parseCount(*parsed.value("--value"), "--value");
    o.valueGiven = parsed.has("--value");
    if (o.page) {
        // has() tells an option that was given from one that merely has its default, so only a
        // given one is refused.
        for (const char* option : {"--axis", "--size"})
            if (parsed.has(option))
                throw UsageError(std::string(option) + " applies to the PNG picture");
        o.maxPoints = parseCount(*parsed.value("--max-points"), "--max-points");
        if (o.maxPoints == 0) throw UsageError("--max-points is at least 1");
        // A page leaves the axis empty and the size at 0; only the picture path may use them.
        return o;
    }
    if (parsed.has("--max-points")) throw UsageError("--max-points applies to the HTML page");

    o.axis = *parsed.value("--axis");
    // For z the members' initial values already fit: x across, y up, z as depth.
    if (o.axis == "x") {
        o.across = 1, o.up = 2, o.depth = 0;
    } else if (o.axis == "y") {
        o.across = 0, o.up = 2, o.depth = 1;
    } else if (o.axis != "z") {
        throw UsageError("--axis is x, y or z");
    }
    const std::vector<std::string> parts = splitList(*parsed.value("--size"), ',');
    if (parts.size() != 2) throw UsageError("--size is W,H");
    o.width = side(parts[0]);
    o.height = side(parts[1]);
    if (o.width < 1 || o.height < 1 || o.width > kMaxSide || o.height > kMaxSide)
        throw UsageError("--size: each side is 1 to " + std::to_string(kMaxSide) + " pixels");
    return o;
}

// Expects t from 0 to 1 and rounds to the nearest step: 0.5 gives 127.5 and so 128. Above 1 the
// byte would wrap: 1.01 gives 258, stored as 2.
std::uint8_t channel(float t) { return static_cast<std::uint8_t>(std::lround(t * 255.0f)); }

// The colour of a sample: with three or more values (and none mapped) the first three as red,
// green and blue over one range, otherwise one value through the colour map.
class Colouring {
public:
    Colouring(const qz::FloatArrayPointCloud& cloud, const ViewOptions& o)
        : rgb(!o.valueGiven && cloud.valueCount >= 3), mapped(o.mappedValue) {
        for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
            const qz::FloatArrayPointSample& s = sampleAt(cloud, i);
            // A sample that is not drawn must not stretch the range and so flatten the colours of
            // the others.
            if (!isFinite(s.position)) continue;
            if (rgb)
                for (std::size_t c = 0; c < 3; ++c)
                    range.add(valueOf(s, c));
            else
                range.add(valueOf(s, mapped));
        }
    }

    Rgb of(const qz::FloatArrayPointSample& s) const {
        if (rgb)
            return {channel(range.scale(valueOf(s, 0))), channel(range.scale(valueOf(s, 1))),
                    channel(range.scale(valueOf(s, 2)))};
        // The default value is not checked against the value count, so a cloud without values gets
        // here too; valueOf then gives 0 for every sample, and all dots share one colour.
        return mappedColour(range, valueOf(s, mapped));
    }

private:
    bool rgb;
    std::size_t mapped;
    // One range for all three channels, so equal values in red, green and blue come out as a grey;
    // separate ranges would shift the hue.
    ValueRange range;
};

// The orthographic projection: the box of the finite positions centred in the picture inside
// a margin and scaled to fit, and the radius of a dot.
struct Projection {
    int across = 0, up = 1;
    int width = 0, height = 0;
    // Stays 0 when the drawn samples share one point in the picture plane, which puts them all at
    // its centre.
    float scale = 0.0f;
    float centreAcross = 0.0f, centreUp = 0.0f;
    long radius = 1;

    Projection(const qz::BoundingBox& box, std::size_t drawn, const ViewOptions& o)
        : across(o.across), up(o.up), width(o.width), height(o.height) {
        // The quarter limit keeps the room from going negative on tiny pictures: 512 x 512 has a
        // margin of 8 and room for 495, 4 x 4 a margin of 1 and room for 1, and 1 x 1 has neither.
        const int margin = std::min({kMaxMargin, width / 4, height / 4});
        const float roomAcross = static_cast<float>(width - 1 - 2 * margin);
        const float roomUp = static_cast<float>(height - 1 - 2 * margin);
        const float minAcross = coordinate(box.min, across),
                    maxAcross = coordinate(box.max, across);
        const float minUp = coordinate(box.min, up), maxUp = coordinate(box.max, up);
        // With nothing drawn the box was never expanded, so its corners mean nothing and the
        // extents are set to 0.
        const float extentAcross = drawn ? maxAcross - minAcross : 0.0f;
        const float extentUp = drawn ? maxUp - minUp : 0.0f;
        // The smaller ratio fits both directions without distortion: extents of 10 and 5 in a room
        // of 495 each give min(49.5, 99) = 49.5. A zero extent is kept out of the division.
        if (extentAcross > 0.0f && extentUp > 0.0f)
            scale = std::min(roomAcross / extentAcross, roomUp / extentUp);
        else if (extentAcross > 0.0f)
            scale = roomAcross / extentAcross;
        else if (extentUp > 0.0f)
            scale = roomUp / extentUp;
        centreAcross = 0.5f * (minAcross + maxAcross);
        centreUp = 0.5f * (minUp + maxUp);
        // Half the spacing the dots would have if spread evenly over a square: with a room of 495,
        // 10000 samples give 2.475 and so 2, 100 give 25, cut to 6, and a million give 0, raised
        // to 1.
        if (drawn > 0)
            radius = std::clamp(
                std::lround(0.5 * std::min(roomAcross, roomUp) / std::sqrt(double(drawn))), 1L,
                kMaxDotRadius);
    }

    // Where a position falls in the picture, in pixels from the top left.
    double x(const qz::Vec3& p) const {
        // Pixel centres lie on whole numbers, so the middle of 512 columns is 255.5. With an
        // extent of 10 at scale 49.5 the leftmost sample lands on 255.5 - 247.5 = 8, exactly the
        // margin.
        return 0.5 * (width - 1) + (double(coordinate(p, across)) - centreAcross) * scale;
    }
    double y(const qz::Vec3& p) const {
        // Subtracted because rows count downwards while the up coordinate grows upwards.
        return 0.5 * (height - 1) - (double(coordinate(p, up)) - centreUp) * scale;
    }
};

// Each sample a disc; nearer the eye (larger along the axis) wins where discs overlap.
void rasterise(const qz::FloatArrayPointCloud& cloud, const Projection& projection,
               const Colouring& colouring, int depth, Picture& picture) {
    const long width = picture.width, height = picture.height, radius = projection.radius;
    // One depth per pixel, in the order of picture.pixels; any finite depth beats the starting
    // value.
    std::vector<float> nearest(picture.pixels.size(), -std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(cloud, i);
        if (!isFinite(s.position)) continue;
        const double fx = projection.x(s.position);
        const double fy = projection.y(s.position);
        // Drops discs wholly outside the picture before std::lround, whose result is unspecified
        // for values beyond a long. Written as a negated test so that a NaN is dropped too.
        if (!(fx > -radius - 1 && fx < width + radius && fy > -radius - 1 && fy < height + radius))
            continue;
        const long cx = std::lround(fx);
        const long cy = std::lround(fy);
        const float d = coordinate(s.position, depth);
        const Rgb colour = colouring.of(s);
        for (long dy = -radius; dy <= radius; ++dy) {
            for (long dx = -radius; dx <= radius; ++dx) {
                const long x = cx + dx, y = cy + dy;
                // The distance test rounds off the square: radius 2 keeps offset (1, 1), as 2 <=
                // 4, and drops (2, 1), as 5 > 4, which leaves 13 pixels. The bounds tests clip
                // discs that cross the edge.
                if (dx * dx + dy * dy > radius * radius || x < 0 || y < 0 || x >= width ||
                    y >= height)
                    continue;
                const std::size_t at = static_cast<std::size_t>(y * width + x);
                // Strictly greater, so at equal depth the earlier sample keeps the pixel and the
                // picture does not depend on anything but the sample order.
                if (!(d > nearest[at])) continue;
                nearest[at] = d;
                picture.pixels[at] = colour;
            }
        }
    }
}

// " (3 samples left out: their positions are not finite)", or nothing.
std::string leftOutNote(std::size_t leftOut) {
    if (leftOut == 0) return {};
    return " (" + counted(leftOut, "sample") +
           " left out: " + (leftOut == 1 ? "its position is" : "their positions are") +
           " not finite)";
}

// The page: the samples to orbit in a browser.
int writePage(const LoadedFile& file, const ViewOptions& o) {
    ViewPageOptions page;
    page.maxPoints = o.maxPoints;
    page.firstValue = o.mappedValue;
    const ViewPageSummary written = writeViewPage(file, page, o.output);
    std::string drawn = counted(written.drawn, "sample");
    // Two reductions are reported apart: the subset taken because of --max-points here, and the
    // samples without a finite position in the note at the end.
    if (written.drawn < written.finite)
        drawn = std::to_string(written.drawn) + " of " + counted(written.finite, "sample") +
                " (an even subset: --max-points " + std::to_string(o.maxPoints) + ")";
    std::printf("wrote %s: a page of %s with %s each%s\n", o.output.c_str(), drawn.c_str(),
                counted(file.cloud->valueCount, "value").c_str(),
                leftOutNote(written.leftOut).c_str());
    return kExitOk;
}

int runView(const Arguments& parsed) {
    const ViewOptions o = parseViewOptions(parsed);

    // The cloud, and the value to map when one is asked for.
    const LoadedFile file = loadFile(o.file);
    // Comes before the check for a cloud, so the problems are passed on even when nothing could be
    // loaded.
    forwardProblems(file, "view");
    if (!file.cloud) throw Failure(file.cannotLoad());
    const qz::FloatArrayPointCloud& cloud = *file.cloud;
    // Values count from 0, so with three values --value 3 is refused. The default is let through,
    // or a cloud without values could not be drawn at all.
    if (o.valueGiven && o.mappedValue >= cloud.valueCount)
        throw Failure("--value " + std::to_string(o.mappedValue) + ": the samples hold " +
                      counted(cloud.valueCount, "value"));
    if (o.page) return writePage(file, o);

    // The samples drawn: those with a finite position.
    qz::BoundingBox box;
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        const qz::Vec3& p = sampleAt(cloud, i).position;
        if (!isFinite(p)) continue;
        box.expand(p);
        ++drawn;
    }

    // Colours, projection, dots.
    Picture picture(o.width, o.height, kBackground);
    rasterise(cloud, Projection(box, drawn, o), Colouring(cloud, o), o.depth, picture);
    // A failed write becomes a Failure, the same type a file that cannot be loaded gives.
    try {
        writePng(picture, o.output);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }

    std::printf("wrote %s: %d x %d pixels, %s seen along %s%s\n", o.output.c_str(), o.width,
                o.height, counted(drawn, "sample").c_str(), o.axis.c_str(),
                leftOutNote(cloud.samples.size() - drawn).c_str());
    return kExitOk;
}

} // namespace

const Command& viewCommand() {
    // The defaults shown for --value and --max-points come from the page's own options, so the
    // help and the page cannot drift apart.
    const ViewPageOptions page;
    static const Command command = {
        "view",
        "a picture of the cloud, or a page to orbit it in a browser",
        R"(usage: qzpc view FILE -o OUT.png [--axis x|y|z] [--size W,H] [--value K]
       qzpc view FILE -o OUT.html [--max-points N] [--value K]

Draws the samples of a cloud as seen along an axis (orthographic), each a dot
coloured by its values: with three or more values the first three as red, green
and blue, scaled together from their smallest to their largest; otherwise one
value through the viridis colour map, from dark blue (smallest) to yellow
(largest). Where dots overlap, the sample with the larger coordinate along the
axis is drawn on top. Samples whose position is not finite are left out.

A name ending in .html gives a page instead, to open in a web browser without
any network: the samples as points in 3D (WebGL2) to orbit, pan and zoom with
mouse, wheel or touch, coloured by one value through the colour map or by
normal, beside the file's header. Above N samples it draws an even subset of N,
the same on every run, and says so.
)",
        {{"--output", "OUT", "the picture (.png) or the page (.html) to write", "", "-o"},
         {"--axis", "x|y|z",
          "the axis to look along (default); across the picture\n"
          "run y and z for x, x and z for y, x and y for z",
          "z"},
         {"--size", "W,H", "picture size in pixels (default)", "512,512"},
         {"--value", "K",
          "colour by value K (from 0) through the colour map; on\n"
          "the page, the value coloured first (default)",
          std::to_string(page.firstValue)},
         {"--max-points", "N", "the most samples the page draws (default)",
          std::to_string(page.maxPoints)}},
        25,
        R"(Exit status: 0 written, 1 the file could not be read or the picture not
written, 2 usage error.
)",
        runView};
    return command;
}

} // namespace qzpc
