// Loads each cloud file named on the command line and writes the results of fixed nearest and
// filtered lookups on it as the bit patterns of the floats, one lookup a line. The queries are
// made with exact integer arithmetic and float operations only, so every platform asks the
// same questions; two builds that agree on every line give the same lookups bit for bit.
//
//   lookup_bits <output file> <cloud file>...
#include "QZPointCloudLib.h"

#include "common/Lcg.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Query {
    QZVec3 position;
    QZVec3 normal;
    float tolerance;
    float distance;
    float falloff;
};

// Positions over the example surface and a margin around it, with normals straight up,
// tilted, and facing down, over a spread of tolerances, distances and falloffs.
std::vector<Query> makeQueries() {
    qztest::Lcg random(20240611u);
    const QZVec3 normals[] = {{0.0f, 0.0f, 1.0f}, {0.3f, -0.2f, 0.9f}, {0.0f, 0.0f, -1.0f}};
    const float tolerances[] = {0.02f, 0.3f, 1.5f};
    const float distances[] = {0.03f, 0.12f, 0.5f, 1.3f};
    const float falloffs[] = {1.0f, 0.6f, 2.5f};
    std::vector<Query> queries;
    for (int i = 0; i < 600; ++i) {
        Query q;
        q.position = {random.range(-0.3f, 4.3f), random.range(-0.3f, 4.3f),
                      random.range(-0.5f, 0.5f)};
        const QZVec3& n = normals[random.next() % 3];
        q.normal = {n.x + random.range(-0.1f, 0.1f), n.y + random.range(-0.1f, 0.1f), n.z};
        q.tolerance = tolerances[random.next() % 3];
        q.distance = distances[random.next() % 4];
        q.falloff = falloffs[random.next() % 3];
        queries.push_back(q);
    }
    return queries;
}

void writeFloats(std::FILE* out, const float* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        std::fprintf(out, " %08" PRIx32, bitsOf(values[i]));
}

bool writeLookups(std::FILE* out, const char* path, const std::vector<Query>& queries) {
    QZCloud* cloud = QZCreateCloud(path);
    if (!cloud) {
        std::fprintf(stderr, "cannot load %s\n", path);
        return false;
    }
    const std::int32_t count = QZGetPointValueSize(cloud);
    std::fprintf(out, "cloud %s values %" PRId32 "\n", baseName(path).c_str(), count);
    std::vector<float> result(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        // Nearest: the found flag, then the values (an untouched buffer keeps its marker)
        const float marker = -7.0f;
        std::fill(result.begin(), result.end(), marker);
        const bool found = QZGetNearestPointValue(cloud, &q.position, &q.normal, q.tolerance,
                                                  q.distance, result.data());
        std::fprintf(out, "%zu nearest %d", i, found ? 1 : 0);
        writeFloats(out, result.data(), count);
        std::fputc('\n', out);

        // Filtered, with the same distance as radius
        QZGetFilteredPointValue(cloud, &q.position, &q.normal, q.tolerance, q.distance, q.falloff,
                                result.data());
        std::fprintf(out, "%zu filtered", i);
        writeFloats(out, result.data(), count);
        std::fputc('\n', out);
    }
    QZDestroyCloud(cloud);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lookup_bits <output file> <cloud file>...\n");
        return 2;
    }
    // Binary mode: the same bytes on every platform, no CR before the newlines
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    const std::vector<Query> queries = makeQueries();
    bool ok = true;
    for (int i = 2; i < argc && ok; ++i)
        ok = writeLookups(out, argv[i], queries);
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
