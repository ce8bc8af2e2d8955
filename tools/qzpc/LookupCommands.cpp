#include "CommandLine.h"
#include "Commands.h"
#include "LoadedFile.h"
#include "QueryBatch.h"

#include "spatial/CloudLookups.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include <unistd.h>

namespace qzpc {

namespace {

enum class Lookup { Nearest, Filtered };

// Tolerance that every normal term (at most 1 for a zero query normal) stays below.
constexpr float kNoNormalTest = 2.0f;
constexpr float kDefaultTolerance = 1.0f;

struct LookupSettings {
    Lookup lookup = Lookup::Nearest;
    bool hasNormal = false;
    qz::Vec3 normal;
    float tolerance = kDefaultTolerance;
    float maxDistance = std::numeric_limits<float>::infinity();
    float radius = 0.0f;
    float falloff = 1.0f;
};

float positiveOption(const Arguments& parsed, const std::string& name, float fallback) {
    const std::optional<std::string> text = parsed.value(name);
    if (!text) return fallback;
    const float value = parseFloat(*text, name);
    if (!(value > 0.0f)) throw UsageError(name + " must be greater than 0");
    return value;
}

// Answers one query into `result`; false when a nearest lookup found nothing.
bool answer(const qz::FloatArrayPointCloud& cloud, const LookupSettings& s, const Query& q,
            float* result) {
    qz::Vec3 normal;
    float tolerance = kNoNormalTest;
    if (q.hasNormal || s.hasNormal) {
        normal = q.hasNormal ? q.normal : s.normal;
        tolerance = s.tolerance;
    }
    if (s.lookup == Lookup::Nearest)
        return qz::findNearestValue(cloud, q.position, normal, tolerance, s.maxDistance, result);
    qz::filterValue(cloud, q.position, normal, tolerance, s.radius, s.falloff, result);
    return true;
}

std::string valuesText(const float* values, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? " " : "") + formatFloat(values[i]);
    return text;
}

int runSingle(const LoadedFile& file, const LookupSettings& s, const qz::Vec3& at) {
    const qz::FloatArrayPointCloud& cloud = *file.cloud;
    std::vector<float> result(cloud.valueCount, 0.0f);
    Query q;
    q.position = at;
    const bool found = answer(cloud, s, q, result.data());
    std::string line;
    if (s.lookup == Lookup::Nearest) {
        line = "nearest to " + formatVec3(at) + ": ";
        if (found)
            line += valuesText(result.data(), result.size());
        else if (s.maxDistance < std::numeric_limits<float>::infinity())
            line += "none within " + formatFloat(s.maxDistance);
        else
            line += "none";
    } else {
        line = "filtered at " + formatVec3(at) + ", radius " + formatFloat(s.radius) + ": " +
               valuesText(result.data(), result.size());
    }
    std::printf("%s\n", line.c_str());
    return found ? kExitOk : kExitFailed;
}

int runBatch(const LoadedFile& file, const LookupSettings& s, const std::string& source,
             unsigned threads) {
    std::vector<Query> queries;
    if (source == "-") {
        queries = readQueries(std::cin, "standard input");
    } else {
        std::ifstream in(source);
        if (!in) throw Failure("cannot open " + source);
        queries = readQueries(in, source);
    }

    // Every answer into its own row of one buffer, so the output keeps the input order.
    const qz::FloatArrayPointCloud& cloud = *file.cloud;
    const std::size_t n = cloud.valueCount;
    std::vector<float> results(queries.size() * n, 0.0f);
    std::vector<char> found(queries.size(), 0);
    runParallel(queries.size(), threads, isatty(STDERR_FILENO) != 0, [&](std::size_t i) {
        found[i] = answer(cloud, s, queries[i], results.data() + i * n) ? 1 : 0;
    });

    std::string out = "x,y,z";
    if (s.lookup == Lookup::Nearest) out += ",found";
    for (std::size_t v = 0; v < n; ++v)
        out += ",v" + std::to_string(v);
    out += '\n';
    for (std::size_t i = 0; i < queries.size(); ++i) {
        out += queries[i].positionText;
        if (s.lookup == Lookup::Nearest) out += found[i] ? ",1" : ",0";
        for (std::size_t v = 0; v < n; ++v) {
            out += ',';
            if (found[i]) out += formatExact(results[i * n + v]);
        }
        out += '\n';
        if (out.size() > (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int runLookup(Lookup lookup, const std::vector<std::string>& args) {
    std::vector<OptionSpec> options = {
        {"--at"}, {"--normal"}, {"--tolerance"}, {"--queries"}, {"--threads"}};
    if (lookup == Lookup::Nearest) {
        options.push_back({"--max-distance"});
    } else {
        options.push_back({"--radius"});
        options.push_back({"--falloff"});
    }
    const Arguments parsed = parseArguments(args, options);

    // The command line, checked before the file is loaded.
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const bool batch = parsed.has("--queries");
    if (batch == parsed.has("--at")) throw UsageError("give either --at or --queries");
    LookupSettings s;
    s.lookup = lookup;
    if (const auto normal = parsed.value("--normal")) {
        s.hasNormal = true;
        s.normal = parseVec3(*normal, "--normal");
    }
    if (const auto tolerance = parsed.value("--tolerance")) {
        if (!s.hasNormal && !batch)
            throw UsageError("--tolerance applies to queries with a normal: give --normal");
        s.tolerance = parseFloat(*tolerance, "--tolerance");
    }
    if (lookup == Lookup::Nearest) {
        s.maxDistance = positiveOption(parsed, "--max-distance", s.maxDistance);
    } else {
        if (!parsed.has("--radius")) throw UsageError("--radius is needed");
        s.radius = positiveOption(parsed, "--radius", 0.0f);
        s.falloff = positiveOption(parsed, "--falloff", 1.0f);
    }
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (const auto text = parsed.value("--threads")) {
        if (!batch) throw UsageError("--threads applies to --queries");
        threads = parseCount(*text, "--threads");
        if (threads == 0) throw UsageError("--threads must be at least 1");
    }
    qz::Vec3 at;
    if (!batch) at = parseVec3(*parsed.value("--at"), "--at");

    // The cloud; what the loader warned about goes to standard error.
    const LoadedFile file = loadFile(parsed.positional[0]);
    forwardProblems(file, lookup == Lookup::Nearest ? "nearest" : "filter");
    if (!file.cloud) throw Failure("cannot load " + file.path);

    if (batch) return runBatch(file, s, *parsed.value("--queries"), threads);
    return runSingle(file, s, at);
}

} // namespace

int runNearest(const std::vector<std::string>& args) { return runLookup(Lookup::Nearest, args); }

int runFilter(const std::vector<std::string>& args) { return runLookup(Lookup::Filtered, args); }

} // namespace qzpc
