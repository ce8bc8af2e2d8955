/*
 * Answers nearest and filtered lookups in a cloud, for one position or a batch of CSV queries.
 * Both commands end in runLookup, which checks the options into a LookupSettings, loads the cloud
 * and hands over to runSingle or runBatch; these get their results from answer. A batch comes as
 * runs of queries that are answered in parallel into separate strings and written in input order.
 * Option errors surface before the load, and a failed load before faults in the queries.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "InputFile.h"
#include "LoadedFile.h"
#include "ParallelRun.h"
#include "QueryFile.h"

#include "spatial/CloudLookups.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include <unistd.h>

namespace qzpc {

namespace {

// Decides which library lookup runs, which options apply and whether an answer can be "not found";
// only Nearest can.
enum class Lookup { Nearest, Filtered };

// Tolerance that every normal term (at most 1 for a zero query normal) stays below.
constexpr float kNoNormalTest = 2.0f;
constexpr unsigned kMaxThreads = 256;

// What the command line asks for; the tolerance and falloff are always set from it.
struct LookupSettings {
    Lookup lookup = Lookup::Nearest;
    bool hasNormal = false;
    qz::Vec3 normal;
    float tolerance = 0.0f;
    // Infinity stands for no limit; runSingle also tests for it to word its message.
    float maxDistance = std::numeric_limits<float>::infinity();
    float radius = 0.0f;
    float falloff = 0.0f;
};

// The option's value, given or its default, which must be greater than 0; none without either.
std::optional<float> positiveOption(const Arguments& parsed, const std::string& name) {
    const std::optional<std::string> text = parsed.value(name);
    if (!text) return std::nullopt;
    const float value = parseFloat(*text, name);
    // Written as a negated comparison so that NaN, for which value > 0 is false, is refused too.
    if (!(value > 0.0f)) throw UsageError(name + " must be greater than 0");
    return value;
}

// Answers one query into `result`; false when a nearest lookup found nothing.
bool answer(const qz::FloatArrayPointCloud& cloud, const LookupSettings& s, const Query& q,
            float* result) {
    qz::Vec3 normal;
    float tolerance = kNoNormalTest;
    // The query's own normal wins over --normal. With neither, tolerance stays at kNoNormalTest:
    // even with --tolerance 1, a query without a normal is tested against 2, so no sample fails
    // the normal test.
    if (q.hasNormal || s.hasNormal) {
        normal = q.hasNormal ? q.normal : s.normal;
        tolerance = s.tolerance;
    }
    if (s.lookup == Lookup::Nearest)
        return qz::findNearestValue(cloud, q.position, normal, tolerance, s.maxDistance, result);
    // A filtered lookup has an answer even when no sample contributes, so it counts as found.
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

// Appends one value so that it reads back to the same float (nine significant digits).
void appendExact(std::string& out, float value) {
    // Room enough: nine digits with sign, point and exponent, as in -1.17549435e-38, take 15
    // characters.
    char buffer[32];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    out.append(buffer, r.ptr);
}

// The answer lines of one run of queries, in its order.
std::string answerRun(const qz::FloatArrayPointCloud& cloud, const LookupSettings& s,
                      const std::vector<Query>& queries) {
    const std::size_t n = cloud.valueCount;
    std::vector<float> result(n, 0.0f);
    std::string out;
    // An estimate that spares reallocations, not a limit: 1000 queries with three values reserve
    // 1000 * (24 + 36) = 60000 characters, and out still grows if need be.
    out.reserve(queries.size() * (24 + 12 * n));
    for (const Query& q : queries) {
        const bool found = answer(cloud, s, q, result.data());
        for (int a = 0; a < 3; ++a) {
            if (a) out += ',';
            out += q.positionText[a];
        }
        if (s.lookup == Lookup::Nearest) out += found ? ",1" : ",0";
        for (std::size_t v = 0; v < n; ++v) {
            out += ',';
            if (found) appendExact(out, result[v]);
        }
        out += '\n';
    }
    return out;
}

// All queries of the batch's source, read in parallel runs of lines.
QueryList readQueries(const std::string& source, unsigned threads, std::string& text) {
    const bool fromInput = source == "-";
    text = fromInput ? readStandardInput() : readRegularFile(source);
    return readQueryText(text, fromInput ? "standard input" : source, threads);
}

int runBatch(const LoadedFile& file, const LookupSettings& s, const QueryList& queries,
             unsigned threads, const char* command) {
    // A first line taken for a column header is said on standard error.
    if (!queries.skippedHeader.empty())
        std::fprintf(stderr, "qzpc %s: %s\n", command, queries.skippedHeader.c_str());

    // Each run answered and written apart, so the output keeps the input order.
    const qz::FloatArrayPointCloud& cloud = *file.cloud;
    // All slots exist before the threads start and each task writes only its own, so the tasks
    // need no lock for them.
    std::vector<std::string> answers(queries.runs.size());
    // The runs add to it in any case; runParallel gets it only when standard error is a terminal.
    Progress progress(queries.count);
    runParallel(
        queries.runs.size(), threads,
        [&](std::size_t i) {
            answers[i] = answerRun(cloud, s, queries.runs[i]);
            progress.add(queries.runs[i].size());
        },
        isatty(STDERR_FILENO) ? &progress : nullptr);

    // For a nearest lookup in a cloud with two values the header is x,y,z,found,v0,v1, in the
    // order answerRun writes its fields.
    std::string head = "x,y,z";
    if (s.lookup == Lookup::Nearest) head += ",found";
    for (std::size_t v = 0; v < cloud.valueCount; ++v)
        head += ",v" + std::to_string(v);
    head += '\n';
    std::fwrite(head.data(), 1, head.size(), stdout);
    for (const std::string& run : answers)
        std::fwrite(run.data(), 1, run.size(), stdout);
    // Sends out what is still buffered while a failed write can still become a Failure instead of
    // kExitOk.
    if (std::fflush(stdout) != 0) throw Failure("cannot write the answers");
    return kExitOk;
}

int runLookup(Lookup lookup, const Arguments& parsed) {
    // The command line, checked before the file is loaded.
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const bool batch = parsed.has("--queries");
    // Equal flags mean both options or neither; exactly one is required.
    if (batch == parsed.has("--at")) throw UsageError("give either --at or --queries");
    LookupSettings s;
    s.lookup = lookup;
    if (const auto normal = parsed.value("--normal")) {
        s.hasNormal = true;
        s.normal = parseVec3(*normal, "--normal");
    }
    // In a batch the tolerance is accepted without --normal, since queries may carry their own
    // normals.
    if (parsed.has("--tolerance") && !s.hasNormal && !batch)
        throw UsageError("--tolerance applies to queries with a normal: give --normal");
    // The default of 1 in kTolerance provides a value when the option is not given, so the
    // optional can be dereferenced; --falloff below relies on its default in the same way.
    s.tolerance = parseFloat(*parsed.value("--tolerance"), "--tolerance");
    if (lookup == Lookup::Nearest) {
        s.maxDistance = positiveOption(parsed, "--max-distance").value_or(s.maxDistance);
    } else {
        if (!parsed.has("--radius")) throw UsageError("--radius is needed");
        s.radius = *positiveOption(parsed, "--radius");
        s.falloff = *positiveOption(parsed, "--falloff");
    }
    // hardware_concurrency may return 0 when it cannot tell; the clamp makes that 1.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    if (const auto text = parsed.value("--threads")) {
        if (!batch) throw UsageError("--threads applies to --queries");
        threads = parseCount(*text, "--threads");
        if (threads == 0 || threads > kMaxThreads)
            throw UsageError("--threads is 1 to " + std::to_string(kMaxThreads));
    }
    qz::Vec3 at;
    if (!batch) at = parseVec3(*parsed.value("--at"), "--at");

    // A query file is read while the library loads the cloud (standard input, which may never
    // end, only once the cloud is there); files that are not regular are refused first, and a
    // failed load is reported before anything wrong with the queries.
    const std::string& cloudPath = parsed.positional[0];
    const std::optional<std::string> source = parsed.value("--queries");
    requireRegularFile(cloudPath);
    // The task below captures text, threads and source by reference, so they are declared before
    // queries: on an exception the future is destroyed first, and its destructor waits for the
    // std::async task to end.
    std::string text;
    std::future<QueryList> queries;
    if (source && *source != "-") {
        // Checked in the calling thread, so that a FIFO or a directory is refused before the load
        // begins and not held back in the future.
        requireRegularFile(*source);
        queries =
            std::async(std::launch::async, [&] { return readQueries(*source, threads, text); });
    }
    const char* command = lookup == Lookup::Nearest ? "nearest" : "filter";
    const LoadedFile file = loadFile(cloudPath);
    forwardProblems(file, command);
    // An exception from the query task is still held in the future at this point, so the load
    // failure is the one reported.
    if (!file.cloud) throw Failure(file.cannotLoad());

    if (source == "-")
        return runBatch(file, s, readQueries(*source, threads, text), threads, command);
    // get waits for the reading to end and rethrows what the task threw.
    if (source) return runBatch(file, s, queries.get(), threads, command);
    return runSingle(file, s, at);
}

// The options both lookups take.
const CommandOption kAt = {"--at", "X,Y,Z", "the query position"};
const CommandOption kNormal = {"--normal", "X,Y,Z",
                               "the query normal; a query without one skips the normal test"};
const CommandOption kTolerance = {"--tolerance", "T",
                                  "normal tolerance, for queries with a normal (default)", "1"};
// The default is told in the text alone: with a default value here, runLookup would see --threads
// as given and refuse a lookup with --at.
const CommandOption kThreads = {"--threads", "N",
                                "threads reading, answering and writing a batch (default:\n"
                                "one per processor)"};
constexpr std::size_t kLookupOptionColumn = 22;

int runNearest(const Arguments& parsed) { return runLookup(Lookup::Nearest, parsed); }

int runFilter(const Arguments& parsed) { return runLookup(Lookup::Filtered, parsed); }

} // namespace

const Command& nearestCommand() {
    // Built at the first call and kept to the end of the program, so the returned reference stays
    // valid. --max-distance has no default value here, which leaves the limit at infinity in
    // runLookup.
    static const Command command = {
        "nearest",
        "the nearest-sample lookup, once or for a batch of queries",
        R"(usage: qzpc nearest FILE --at X,Y,Z [options]
       qzpc nearest FILE --queries CSV [options]

The values of the best sample closer than the maximum distance to a position:
the library's nearest lookup. A sample's normal must agree with the query normal
within the tolerance; samples rank by that normal term plus squared distance.
)",
        {kAt,
         kNormal,
         kTolerance,
         {"--max-distance", "D", "search radius (default: no limit)"},
         {"--queries", "CSV",
          "a batch: one query a line, x,y,z or x,y,z,nx,ny,nz, fields\n"
          "separated by commas, read from the file CSV or, for -,\n"
          "from standard input; a first line none of whose fields\n"
          "reads as a number (nan and inf included) is a column\n"
          "header, skipped with a note on standard error; answers\n"
          "as CSV on standard output, in input order"},
         kThreads},
        kLookupOptionColumn,
        R"(Exit status: 0 a sample was found (for a batch: every query was answered),
1 none was found or the file or the queries could not be read, 2 usage error.
)",
        runNearest};
    return command;
}

const Command& filterCommand() {
    // By the formula in the text, with R = 2 a sample at distance 0.5 weighs 1 - 0.25 / 1 = 0.75
    // for F = 1 and 1 - 0.25 / 2 = 0.875 for F = 2. --radius has no default, so runLookup itself
    // insists on it.
    static const Command command = {
        "filter",
        "the filtered lookup, once or for a batch of queries",
        R"(usage: qzpc filter FILE --at X,Y,Z --radius R [options]
       qzpc filter FILE --queries CSV --radius R [options]

The weighted average of the values of every sample closer than R to a position
whose normal agrees with the query normal: the library's filtered lookup. A
sample at distance d weighs 1 - (d / R) / F; the answer is zeros when no sample
contributes.
)",
        {kAt,
         {"--radius", "R", "search radius"},
         {"--falloff", "F", "falloff, greater than 0 (default)", "1"},
         kNormal,
         kTolerance,
         {"--queries", "CSV", "a batch, as for qzpc nearest"},
         kThreads},
        kLookupOptionColumn,
        R"(Exit status: 0 answered, 1 the file or the queries could not be read, 2 usage
error.
)",
        runFilter};
    return command;
}

} // namespace qzpc
