#include "ViewPage.h"

#include "Base64.h"
#include "ColourMap.h"
#include "CommandLine.h"
#include "Json.h"
#include "SampleAccess.h"
#include "SampleSubset.h"
#include "ViewPageTemplate.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "writer/BinaryRecords.h"
#include "writer/StagedFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qzpc {

namespace {

constexpr std::uint64_t kSubsetSeed = 20240611;
constexpr std::string_view kMarker = "<!-- qzpc: the cloud -->";
// Base64 is written in pieces of this many bytes (a multiple of 3, so the pieces join).
constexpr std::size_t kPiece = 3 << 16;

// The samples of a cloud as the page carries them.
struct PageArrays {
    std::vector<unsigned char> positions; // 3 x uint16 a sample
    std::vector<unsigned char> normals;   // 3 x int8 a sample
    std::vector<unsigned char> values;    // value c of sample i at (c n + i), float32
};

void putUint16(unsigned char* at, unsigned v) {
    at[0] = static_cast<unsigned char>(v & 0xff);
    at[1] = static_cast<unsigned char>(v >> 8);
}

// A coordinate as a step of 65535 across the box; one step for a box of no extent.
unsigned quantised(float p, float min, double extent) {
    if (!(extent > 0.0)) return 0;
    const double t = std::lround((double(p) - min) / extent * 65535.0);
    return static_cast<unsigned>(std::clamp(t, 0.0, 65535.0));
}

// A normal's coordinate as a step of 127 from -1 to 1; NaN as 0.
unsigned char normalStep(float n) {
    const float c = std::isnan(n) ? 0.0f : std::clamp(n, -1.0f, 1.0f);
    return static_cast<unsigned char>(static_cast<std::int8_t>(std::lround(c * 127.0f)));
}

PageArrays encodeSamples(const qz::FloatArrayPointCloud& cloud,
                         const std::vector<std::size_t>& drawn, const qz::BoundingBox& box) {
    const std::size_t n = drawn.size(), k = cloud.valueCount;
    PageArrays a;
    a.positions.resize(6 * n);
    a.normals.resize(3 * n);
    a.values.resize(4 * k * n);
    double extent[3];
    for (int c = 0; c < 3; ++c)
        extent[c] = double(coordinate(box.max, c)) - coordinate(box.min, c);
    for (std::size_t i = 0; i < n; ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(cloud, drawn[i]);
        for (int c = 0; c < 3; ++c) {
            putUint16(&a.positions[6 * i + 2 * c],
                      quantised(coordinate(s.position, c), coordinate(box.min, c), extent[c]));
            a.normals[3 * i + c] = normalStep(coordinate(s.normal, c));
        }
        for (std::size_t c = 0; c < k; ++c) {
            const float v = valueOf(s, c);
            qz::encodeBinaryFloats(reinterpret_cast<char*>(&a.values[4 * (c * n + i)]), &v, 1);
        }
    }
    return a;
}

Json vec3Json(const qz::Vec3& v) {
    return Json::array({jsonNumber(v.x), jsonNumber(v.y), jsonNumber(v.z)});
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// JSON inside a script element: a "<" only ever stands in a string, where \u003c means the same.
std::string scriptJson(const Json& facts) {
    std::string text = facts.dump(-1, ' ', true);
    std::string out;
    for (const char c : text)
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

class PageFile {
public:
    explicit PageFile(const std::string& path) : path_(path) {
        if (!file_.open(path)) fail();
    }
    void put(std::string_view text) {
        if (!file_.write(text.data(), text.size())) fail();
    }
    // A script element of base64 text, written a piece at a time.
    void putBase64(const char* id, const std::vector<unsigned char>& bytes) {
        put(std::string("<script type=\"application/octet-stream\" id=\"") + id + "\">");
        std::string text;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            text.clear();
            appendBase64(text, bytes.data() + at, std::min(kPiece, bytes.size() - at));
            put(text);
        }
        put("</script>\n");
    }
    void commit() {
        if (!file_.commit()) fail();
    }

private:
    [[noreturn]] void fail() {
        throw Failure("cannot write " + path_ + " (" + file_.error() + ")");
    }

    std::string path_;
    qz::StagedFile file_;
};

} // namespace

ViewPageSummary writeViewPage(const LoadedFile& file, const ViewPageOptions& options,
                              const std::string& path) {
    const qz::FloatArrayPointCloud& cloud = *file.cloud;

    // The samples with a finite position, their box and each value's range.
    std::vector<std::size_t> finite;
    qz::BoundingBox box;
    std::vector<ValueRange> ranges(cloud.valueCount);
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(cloud, i);
        if (!isFinite(s.position)) continue;
        finite.push_back(i);
        box.expand(s.position);
        for (std::size_t c = 0; c < ranges.size() && c < s.values.size(); ++c)
            ranges[c].add(s.values[c]);
    }

    // Those drawn: all of them, or an even subset of the most the page takes.
    std::vector<std::size_t> drawn = evenSubset(finite.size(), options.maxPoints, kSubsetSeed);
    for (std::size_t& i : drawn)
        i = finite[i];
    const PageArrays arrays = encodeSamples(cloud, drawn, box);

    // The facts the page shows.
    Json facts;
    facts["file"] = jsonText(baseName(file.path));
    facts["path"] = jsonText(file.path);
    facts["description"] = jsonText(qz::fieldText(file.header.description));
    facts["type"] = jsonText(qz::fieldText(file.header.type));
    facts["samples"] = cloud.samples.size();
    facts["finite"] = finite.size();
    facts["leftOut"] = cloud.samples.size() - finite.size();
    facts["drawn"] = drawn.size();
    facts["subset"] = drawn.size() < finite.size();
    facts["maxPoints"] = options.maxPoints;
    facts["valueCount"] = cloud.valueCount;
    facts["firstValue"] = options.firstValue;
    facts["box"] = {{"min", vec3Json(box.min)}, {"max", vec3Json(box.max)}};
    Json& channels = facts["channels"] = Json::array();
    for (const ValueRange& r : ranges) {
        const bool any = r.lo <= r.hi;
        channels.push_back(
            {{"min", any ? jsonNumber(r.lo) : Json()}, {"max", any ? jsonNumber(r.hi) : Json()}});
    }
    Json& map = facts["colourMap"] = Json::array();
    for (std::size_t s = 0; s < kViridisStops; ++s) {
        const Rgb& c = viridisStops()[s];
        map.push_back({c.r, c.g, c.b});
    }

    // The page: the built-in one with the cloud where it says.
    const std::string_view page = viewPageTemplate();
    const std::size_t marker = page.find(kMarker);
    if (marker == std::string_view::npos)
        throw Failure("the built-in page has no place for the cloud");
    PageFile out(path);
    out.put(page.substr(0, marker));
    out.put("<script type=\"application/json\" id=\"qzpc-cloud\">" + scriptJson(facts) +
            "</script>\n");
    out.putBase64("qzpc-positions", arrays.positions);
    out.putBase64("qzpc-normals", arrays.normals);
    out.putBase64("qzpc-values", arrays.values);
    out.put(page.substr(marker + kMarker.size()));
    out.commit();
    return {drawn.size(), finite.size(), cloud.samples.size() - finite.size()};
}

} // namespace qzpc
