/*
 * Collects the figures of finished benchmark runs in one map and turns them into text tables and
 * JSON files. The reporter fills the map under each run's plain name; seconds(), rate(),
 * runRates() and runCounters() read it back by names that must match the registered ones. The
 * summaries therefore have to run after the benchmarks. A name without a run yields zero or an
 * empty list, and ratio() turns a zero divisor into 0, so a filtered selection of benchmarks still
 * gives complete tables.
 */
#include "Report.h"

#include "Benchmarks.h"
#include "CoreScaling.h"
#include "Datasets.h"
#include "ExternalLoad.h"
#include "MachineLoops.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace qzbench {

namespace {

using Json = nlohmann::ordered_json;

// What is known of one benchmark name over its repetitions. The two scalars hold the best run, the
// lowest time and the highest rate, which need not come from the same run. Entry k of rates and
// entry k of counters belong to the same run.
struct Figure {
    double secondsPerIteration = 0;
    double itemsPerSecond = 0;
    // Every run's rate, in the order of the runs.
    std::vector<double> rates;
    // Every run's counters other than the rate, in the order of the runs.
    std::vector<std::map<std::string, double>> counters;
};

// The map shared by the reporter and the summaries. As a local static it is constructed on first
// use; nothing here locks its contents.
std::map<std::string, Figure>& figures() {
    static std::map<std::string, Figure> all;
    return all;
}

// A run's name without its minimum-time and repetition parts, which are not part of what was
// measured.
std::string plainName(std::string name) {
    // Cuts from the part's slash up to the next slash: "x/min_time:0.5/threads:8" becomes
    // "x/threads:8". If the part stands last, find() returns npos and the erase runs to the end of
    // the name.
    for (const char* part : {"/min_time:", "/repeats:"}) {
        const std::size_t at = name.find(part);
        if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
    }
    return name;
}

// Returns 0 instead of dividing by a zero or negative b, so a figure that was not measured shows
// as 0 and no infinity reaches the tables or the JSON through here.
double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    // The first matching line is enough. Adding 2 to the colon's place skips the colon and the
    // blank after it.
    while (std::getline(info, line))
        if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

// The loading part of one dataset: its table lines and its JSON fields.
void summariseLoading(const Dataset& d, Json& cloud) {
    std::FILE* out = reportStream();
    // These names must be the ones the load benchmarks were registered under. A step that did not
    // run reads as 0 seconds, and the ratios built on it become 0 too.
    const double create = seconds(loadName("qz_create", d));
    const double probe = seconds(loadName("qz_header_probe", d));
    const double read = seconds(loadName("qz_read_samples", d));
    const double build = seconds(loadName("qz_build_octree", d));
    const double plain = seconds(loadName("plain_read", d));
    const double peerLoad = seconds(loadName("peer_file_to_index", d));

    std::fprintf(out,
                 "\n%u samples, %s order (maxDistance %.4f, filter radius %.4f)\n"
                 "  load ms: file to ready cloud %.1f (probe %.2f, samples %.1f, octree %.1f)"
                 " | plain read %.1f | peer file to index %.1f\n"
                 "  load ratios: to peer %.2f (target <= 0.5), to plain read %.2f (target "
                 "<= 4)\n",
                 d.size, d.order.c_str(), d.maxDistance, d.radius, create * 1e3, probe * 1e3,
                 read * 1e3, build * 1e3, plain * 1e3, peerLoad * 1e3, ratio(create, peerLoad),
                 ratio(create, plain));
    std::fprintf(out,
                 "  memory bytes/sample: peak %.1f (target <= 80), resident %.1f (target <= 72) | "
                 "peer peak %.1f, resident %.1f | ratios to peer %.2f, %.2f\n",
                 d.qzPeakBytes, d.qzResidentBytes, d.peerPeakBytes, d.peerResidentBytes,
                 ratio(d.qzPeakBytes, d.peerPeakBytes),
                 ratio(d.qzResidentBytes, d.peerResidentBytes));
    // The agreement counts are stated against the number of queries, which is the highest value
    // they can reach if each query is compared once.
    std::fprintf(out,
                 "  agreement: filtered %u/%zu (max difference %.2g), FLANN filtered %u/%zu, "
                 "nearest %u/%zu\n",
                 d.filteredAgree, d.queries.size(), d.maxFilteredDifference, d.flannFilteredAgree,
                 d.queries.size(), d.nearestAgree, d.queries.size());
    std::fprintf(out,
                 "  per lookup, nearest / filtered: %.1f / %.1f samples visited, %.1f / %.1f "
                 "cache lines\n",
                 d.touches.nearest.samples, d.touches.filtered.samples, d.touches.nearest.lines,
                 d.touches.filtered.lines);

    cloud["samples"] = d.size;
    cloud["order"] = d.order;
    cloud["max_distance"] = d.maxDistance;
    cloud["radius"] = d.radius;
    cloud["load_seconds"] = {{"create", create},     {"header_probe", probe},
                             {"read_samples", read}, {"build_octree", build},
                             {"plain_read", plain},  {"peer_file_to_index", peerLoad}};
    cloud["load_ratio_to_peer"] = ratio(create, peerLoad);
    cloud["load_ratio_to_plain_read"] = ratio(create, plain);
    cloud["memory_bytes_per_sample"] = {{"peak", d.qzPeakBytes},
                                        {"resident", d.qzResidentBytes},
                                        {"peer_peak", d.peerPeakBytes},
                                        {"peer_resident", d.peerResidentBytes}};
    cloud["agreement"] = {
        {"queries", d.queries.size()}, {"filtered", d.filteredAgree}, {"nearest", d.nearestAgree}};
}

// The lookup part of one dataset: rates on every thread count, scaling and ratios to the peer.
void summariseLookups(const Dataset& d, Json& cloud) {
    std::FILE* out = reportStream();
    const std::vector<int> counts = threadCounts();
    // Takes the last entry as the full thread count, so threadCounts() must not be empty and must
    // end with the highest count.
    const int all = counts.back();
    std::fprintf(out, "  %-16s", "lookups/s");
    for (int n : counts)
        std::fprintf(out, " %10s", ("t=" + std::to_string(n)).c_str());
    std::fprintf(out, " %10s\n", "eff(all)");

    const std::vector<const char*> peers = peerNames();
    // The library comes first, then whichever peers peerNames() lists; the ratio rows further down
    // run over the peers alone.
    std::vector<const char*> players = {"qz"};
    players.insert(players.end(), peers.begin(), peers.end());
    Json lookups = Json::object();
    for (const char* lookup : {"nearest", "filtered"}) {
        // These three feed only the one-thread ratios in the JSON. They are asked for by fixed
        // names, so a peer without a run leaves its ratio at 0.
        const double qz1 = rate(lookupName(lookup, "qz", d, 1));
        const double peer1 = rate(lookupName(lookup, "peer", d, 1));
        const double flann1 = rate(lookupName(lookup, "flann", d, 1));
        for (const char* who : players) {
            const double one = rate(lookupName(lookup, who, d, 1));
            std::fprintf(out, "  %-16s", (std::string(lookup) + " " + who).c_str());
            Json rates = Json::object();
            for (int n : counts) {
                const double r = rate(lookupName(lookup, who, d, n));
                std::fprintf(out, " %10.0f", r);
                rates["threads_" + std::to_string(n)] = r;
            }
            // The share of perfect scaling that is reached: with 1000000 lookups a second on one
            // thread and 6000000 on 8, the quotient is 6000000 / 8000000 = 0.75. The table shows
            // it as 75%, the JSON keeps the fraction.
            const double efficiency = ratio(rate(lookupName(lookup, who, d, all)), all * one);
            std::fprintf(out, " %9.0f%%\n", 100.0 * efficiency);
            rates["efficiency_all"] = efficiency;
            lookups[std::string(lookup) + "_" + who] = rates;
        }
        for (const char* peer : peers) {
            std::fprintf(out, "  %-16s", (std::string(lookup) + " / " + peer).c_str());
            for (int n : counts)
                std::fprintf(out, " %10.2f",
                             ratio(rate(lookupName(lookup, "qz", d, n)),
                                   rate(lookupName(lookup, peer, d, n))));
            std::fprintf(out, "   (target on one thread: >= %s)\n",
                         std::strcmp(lookup, "nearest") == 0 ? "4" : "3");
        }
        lookups[std::string(lookup) + "_ratio_one_thread"] = ratio(qz1, peer1);
        lookups[std::string(lookup) + "_flann_ratio_one_thread"] = ratio(qz1, flann1);
    }
    cloud["lookups"] = lookups;
}

} // namespace

// Merges the runs into the shared map, one after the other. A name seen before, within this call
// or in an earlier one, extends its figure instead of replacing it, so repetitions may arrive
// together or spread over several rounds.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    std::FILE* out = reportStream();
    for (const Run& run : runs) {
        // Aggregates such as the mean or the median are no runs of their own and would distort the
        // best value and the run lists. A run that failed is printed but leaves no figure.
        if (run.run_type != Run::RT_Iteration || run.error_occurred) {
            if (run.error_occurred)
                std::fprintf(out, "%-48s ERROR %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
            continue;
        }
        Figure f;
        // The accumulated time covers all iterations of the run, so it is divided by their number.
        f.secondsPerIteration = run.real_accumulated_time / double(run.iterations);
        auto items = run.counters.find("items_per_second");
        if (items != run.counters.end()) f.itemsPerSecond = items->second.value;
        const std::string name = plainName(run.benchmark_name());
        auto known = figures().find(name);
        if (known != figures().end()) {
            // Keeps the fastest time so far: 0.52 s after an earlier 0.50 s leaves 0.50 s.
            f.secondsPerIteration =
                std::min(f.secondsPerIteration, known->second.secondsPerIteration);
            // The lists are moved out of the stored figure, which stays hollow until the
            // assignment at the end of this loop body puts the extended figure back.
            f.rates = std::move(known->second.rates);
            f.counters = std::move(known->second.counters);
        }
        // Pushed even when the run has no rate, in which case it is 0. Rates and counters thus
        // grow by one entry for each accepted run and keep the same index.
        f.rates.push_back(f.itemsPerSecond);
        std::map<std::string, double> counters;
        for (const auto& counter : run.counters)
            if (counter.first != "items_per_second") counters[counter.first] = counter.second.value;
        f.counters.push_back(std::move(counters));
        // The best rate over all runs up to now: 900, 1100 and 1000 give 1100. The printed line
        // shows this best, not the rate of the run that has just ended.
        f.itemsPerSecond = *std::max_element(f.rates.begin(), f.rates.end());
        figures()[name] = f;
        std::fprintf(out, "%-52s %12.3f ms %14.0f items/s\n", name.c_str(),
                     f.secondsPerIteration * 1e3, f.itemsPerSecond);
        // Flushing here makes each line visible as soon as it is reported, even when the stream is
        // a file or a pipe.
        std::fflush(out);
    }
}

// The lowest time per iteration under this name, or 0 if there is none. find() is used rather than
// operator[], so that asking for an unknown name does not add an empty figure.
double seconds(const std::string& name) {
    auto it = figures().find(name);
    return it == figures().end() ? 0.0 : it->second.secondsPerIteration;
}

double rate(const std::string& name) {
    auto it = figures().find(name);
    return it == figures().end() ? 0.0 : it->second.itemsPerSecond;
}

// A copy of the rates in run order, not sorted, because runByRun() pairs two such lists by index.
std::vector<double> runRates(const std::string& name) {
    auto it = figures().find(name);
    return it == figures().end() ? std::vector<double>() : it->second.rates;
}

// One map a run, in run order, without items_per_second, which is kept among the rates.
std::vector<std::map<std::string, double>> runCounters(const std::string& name) {
    auto it = figures().find(name);
    return it == figures().end() ? std::vector<std::map<std::string, double>>()
                                 : it->second.counters;
}

namespace {

// The targets of loading at renderer scale: file to ready cloud at most half the peer's file to
// index, the time a sample at the largest size at most 1.4 x that at 1 000 000, memory at most
// 80 bytes a sample at the peak and 72 resident, and the DLL's load under wine at most 3 x the
// x86-64 Linux library's.
constexpr double kPeerRatioTarget = 0.5;
// Like the other targets here, this is printed beside the measured value; missing it changes
// neither the control flow nor a return value.
constexpr double kGrowthTarget = 1.4;
constexpr double kPeakTarget = 80;
constexpr double kResidentTarget = 72;
constexpr double kWindowsTarget = 3;
// The growth line appears only if a cloud of exactly this size in random order is among the
// datasets and has been timed.
constexpr std::uint32_t kGrowthBase = 1000000;

// The loading summary over the clouds in random order: a table row a size, the growth of the
// time a sample and the Windows DLL's load.
Json summariseScale(const ExternalLoad* windows) {
    std::FILE* out = reportStream();
    std::fprintf(out, "\n==== Loading at renderer scale (random order, three values a sample)\n"
                      "| samples | file to ready cloud | a sample | nanoflann file to index | "
                      "ratio | peak bytes/sample | resident bytes/sample |\n"
                      "|---|---|---|---|---|---|---|\n");
    Json rows = Json::array();
    double baseEach = 0, largestEach = 0;
    std::uint32_t largest = 0;
    for (auto& owned : datasets()) {
        const Dataset& d = *owned;
        if (d.order != "random") continue;
        const double create = seconds(loadName("qz_create", d));
        // Where the peer is not measured the 0 stands for "no figure": the table then keeps its
        // dashes, while the JSON holds 0 for both the time and the ratio.
        const double peer = peerMeasured(d) ? seconds(loadName("peer_file_to_index", d)) : 0;
        // Seconds for one sample: a load of 0.5 s for 1000000 samples is 0.5 us each.
        const double each = create / d.size;
        if (d.size == kGrowthBase) baseEach = each;
        // Finds the largest size whatever the order of the datasets, and keeps its time per sample
        // for the growth below.
        if (d.size > largest) {
            largest = d.size;
            largestEach = each;
        }
        char peerText[32] = "-", ratioText[32] = "-";
        if (peer > 0) {
            std::snprintf(peerText, sizeof peerText, "%.3f s", peer);
            std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio(create, peer));
        }
        std::fprintf(out, "| %u | %.3f s | %.3f us | %s | %s | %.1f | %.1f |\n", d.size, create,
                     each * 1e6, peerText, ratioText, d.qzPeakBytes, d.qzResidentBytes);
        Json row;
        row["samples"] = d.size;
        row["create_seconds"] = create;
        row["seconds_per_sample"] = each;
        row["peer_file_to_index_seconds"] = peer;
        row["ratio_to_peer"] = ratio(create, peer);
        row["peak_bytes_per_sample"] = d.qzPeakBytes;
        row["resident_bytes_per_sample"] = d.qzResidentBytes;
        rows.push_back(row);
    }
    std::fprintf(out, "targets: ratio <= %.1f, peak <= %.0f, resident <= %.0f bytes a sample\n",
                 kPeerRatioTarget, kPeakTarget, kResidentTarget);
    Json scale;
    scale["rows"] = rows;
    // Needs a timed base and a cloud larger than it; otherwise the JSON has no "growth" key. With
    // 0.50 us a sample at the base and 0.65 us at the largest size, the growth is 1.30 x, within
    // the target.
    if (baseEach > 0 && largest > kGrowthBase) {
        const double growth = largestEach / baseEach;
        std::fprintf(out, "a sample at %u against %u: %.2f x (target <= %.1f)\n", largest,
                     kGrowthBase, growth, kGrowthTarget);
        scale["growth"] = {{"samples", largest}, {"against", kGrowthBase}, {"ratio", growth}};
    }
    // Three cases: a null pointer means that no such load was asked for and prints nothing, a
    // measured one is compared, and one without a measurement only names its command.
    if (windows && windows->measured) {
        // Stays 0 if none of the datasets has the path that the DLL loaded, and the ratio is then
        // 0 as well. The comparison is by exact path text.
        double linux = 0;
        for (auto& owned : datasets())
            if (owned->path == windows->path) linux = seconds(loadName("qz_create", *owned));
        std::fprintf(out,
                     "Windows DLL under wine, %s: %.3f s (median %.3f); x86-64 Linux library: "
                     "%.3f s; ratio %.2f (target <= %.0f)\n",
                     windows->path.c_str(), windows->bestSeconds, windows->medianSeconds, linux,
                     ratio(windows->bestSeconds, linux), kWindowsTarget);
        scale["windows"] = {{"file", windows->path},
                            {"dll_seconds", windows->bestSeconds},
                            {"dll_median_seconds", windows->medianSeconds},
                            {"linux_seconds", linux},
                            {"ratio", ratio(windows->bestSeconds, linux)}};
    } else if (windows) {
        std::fprintf(out, "Windows DLL: no figure from \"%s\"\n", windows->command.c_str());
    }
    return scale;
}

} // namespace

namespace {

// "a / b = r x" of two rates in thousand lookups a second.
std::string rates(double a, double b) {
    // Takes lookups a second and prints thousands: 3000000 and 1000000 give "3000 / 1000 = 3.00
    // x".
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f = %.2f x", a / 1e3, b / 1e3, ratio(a, b));
    return text;
}

std::string percent(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", p);
    return text;
}

// The format must take exactly two doubles, since the compiler cannot check a format passed in as
// a variable. Text beyond 63 characters is cut off.
std::string pair(const char* format, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The spread of a quotient taken run by run: of a's k-th run over b's k-th (times `scale`), the
// median, the lowest and the highest. The runs of two figures of one round follow each other
// within seconds, so the machine's drift between rounds cancels out of each quotient.
struct Spread {
    double median = 0, lowest = 0, highest = 0;
};

// Divides first and takes the median afterwards, which differs from dividing the best rates. Runs
// of 400 and 600 over runs of 100 and 200 give quotients of 4 and 3 and a median of 3.5, while the
// best over the best is 600 / 200 = 3. Index k must mean the same round in both lists; entries
// beyond the shorter list are ignored.
Spread runByRun(const std::vector<double>& a, const std::vector<double>& b, double scale) {
    std::vector<double> q;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        q.push_back(scale * ratio(a[k], b[k]));
    // Without a common run the spread is all zeros; front() and back() below need at least one
    // quotient.
    if (q.empty()) return {};
    std::sort(q.begin(), q.end());
    const std::size_t m = q.size() / 2;
    // After sorting, the ends are the lowest and the highest. An odd count takes the middle
    // quotient, an even one the mean of the two in the middle.
    return {q.size() % 2 ? q[m] : (q[m - 1] + q[m]) / 2, q.front(), q.back()};
}

// The format must take three doubles, in the order median, lowest, highest.
std::string spreadText(const char* format, const Spread& s) {
    char text[64];
    std::snprintf(text, sizeof text, format, s.median, s.lowest, s.highest);
    return text;
}

// One row of the table: its label, then a cell a cloud.
void row(const std::string& label, const std::vector<std::string>& cells) {
    // The cells must come in the order of the header's clouds, one for each; cells() in
    // summariseTable() sees to both.
    std::fprintf(reportStream(), "| %s |", label.c_str());
    for (const std::string& cell : cells)
        std::fprintf(reportStream(), " %s |", cell.c_str());
    std::fprintf(reportStream(), "\n");
}

} // namespace

// Prints one table with a column for each cloud that has lookups, then writes the same figures to
// jsonPath. The small lambdas at the top turn a cloud into a rate, an efficiency or a spread, and
// both the rows and the JSON are built from them, so the two outputs agree.
void summariseTable(const std::string& jsonPath) {
    std::FILE* out = reportStream();
    const int all = threadCounts().back();
    const std::string many = std::to_string(all) + " threads";
    std::fprintf(out,
                 "\n==== Lookups against FLANN (kd-tree, leaves of 10, exact; its radius search, "
                 "and a result set of our own) and nanoflann, random order, thousand lookups/s, "
                 "best of the repetitions (%s, %d hardware threads)\n",
                 cpuModel().c_str(), all);
    std::vector<const Dataset*> clouds;
    std::string header = "| |", rule = "|---|";
    for (auto& owned : datasets()) {
        // Clouds measured for loading only have no lookup figures and would fill a column with
        // zeros.
        if (owned->loadingOnly) continue;
        clouds.push_back(owned.get());
        char size[32];
        // %g drops trailing zeros: 1000000 samples show as "1 M", 250000 as "0.25 M".
        std::snprintf(size, sizeof size, " %g M |", owned->size / 1e6);
        header += size;
        rule += "---|";
    }
    std::fprintf(out, "%s\n%s\n", header.c_str(), rule.c_str());
    Json json;
    json["machine"] = {{"hardware_threads", all}, {"cpu", cpuModel()}};
    json["clouds"] = Json::array();
    // Calls the given function once for each cloud, in the order in which the header was built, so
    // that every cell lands under its own size.
    auto cells = [&](auto&& cell) {
        std::vector<std::string> texts;
        for (const Dataset* d : clouds)
            texts.push_back(cell(*d));
        return texts;
    };
    auto r = [](const char* lookup, const char* who, const Dataset& d, int threads) {
        return rate(lookupName(lookup, who, d, threads));
    };
    auto efficiency = [&](const char* lookup, const char* who, const Dataset& d) {
        // In percent, from the best rate on all threads and the best on one, which may stem from
        // different rounds. The round-by-round rows further down avoid that mixture.
        return 100.0 * ratio(r(lookup, who, d, all), all * r(lookup, who, d, 1));
    };
    for (int threads : {1, all})
        for (const char* lookup : {"nearest", "filtered"})
            row(std::string(lookup) + ", " + (threads == 1 ? "1 thread" : many) +
                    ": library / FLANN",
                cells([&](const Dataset& d) {
                    return rates(r(lookup, "qz", d, threads), r(lookup, "flann", d, threads));
                }));
    for (int threads : {1, all})
        row(std::string("nearest / filtered, ") + (threads == 1 ? "1 thread" : many) +
                ": library / FLANN with a result set",
            cells([&](const Dataset& d) {
                return pair(
                    "%.2f x / %.2f x",
                    ratio(r("nearest", "qz", d, threads), r("nearest", "flann_set", d, threads)),
                    ratio(r("filtered", "qz", d, threads), r("filtered", "flann_set", d, threads)));
            }));
    row("nearest / filtered, 1 thread: library / nanoflann", cells([&](const Dataset& d) {
            // The name "peer" stands for the nanoflann index in the lookup names.
            return pair("%.2f x / %.2f x",
                        ratio(r("nearest", "qz", d, 1), r("nearest", "peer", d, 1)),
                        ratio(r("filtered", "qz", d, 1), r("filtered", "peer", d, 1)));
        }));
    for (const char* who : {"qz", "flann"})
        row(std::string("scaling efficiency at ") + many +
                ", nearest / filtered: " + (std::strcmp(who, "qz") == 0 ? "library" : "FLANN"),
            cells([&](const Dataset& d) {
                return pair("%.0f / %.0f %%", efficiency("nearest", who, d),
                            efficiency("filtered", who, d));
            }));
    // The same quotients round by round: the library's run over FLANN's run of the same round,
    // and the library's run on all threads over its run on one of the same round.
    auto rounds = [](const char* lookup, const char* who, const Dataset& d, int threads) {
        return runRates(lookupName(lookup, who, d, threads));
    };
    auto toFlann = [&](const char* lookup, const Dataset& d, int threads) {
        return runByRun(rounds(lookup, "qz", d, threads), rounds(lookup, "flann", d, threads), 1);
    };
    auto scalingByRound = [&](const char* lookup, const Dataset& d) {
        // The scale turns the quotient into a percentage of perfect scaling: on 8 threads, 6000
        // over 1000 times 100 / 8 gives 75.
        return runByRun(rounds(lookup, "qz", d, all), rounds(lookup, "qz", d, 1), 100.0 / all);
    };
    for (const char* lookup : {"nearest", "filtered"})
        row(std::string(lookup) + ", 1 thread / " + many +
                ": library / FLANN round by round, median (lowest to highest)",
            cells([&](const Dataset& d) {
                return spreadText("%.2f (%.2f to %.2f)", toFlann(lookup, d, 1)) + " / " +
                       spreadText("%.2f (%.2f to %.2f)", toFlann(lookup, d, all));
            }));
    row("scaling efficiency at " + many +
            ", nearest / filtered: library round by round, median (lowest to highest)",
        cells([&](const Dataset& d) {
            // The doubled percent sign becomes a single one in snprintf. Only the second format
            // has it, so the cell ends with one sign that serves both halves.
            return spreadText("%.0f (%.0f to %.0f)", scalingByRound("nearest", d)) + " / " +
                   spreadText("%.0f (%.0f to %.0f) %%", scalingByRound("filtered", d));
        }));
    // The machine's limit over memory like the cloud's: the same two quotients for its loop of
    // eight chains of misses through one buffer of the cloud's size.
    auto sharedEfficiency = [&](const Dataset& d) {
        // The same formula as for the lookups, so the machine's figure can be read directly
        // against the library's.
        return 100.0 * ratio(rate(sharedLoopName(d, all)), all * rate(sharedLoopName(d, 1)));
    };
    auto sharedByRound = [&](const Dataset& d) {
        return runByRun(runRates(sharedLoopName(d, all)), runRates(sharedLoopName(d, 1)),
                        100.0 / all);
    };
    row("scaling efficiency at " + many +
            ": machine, eight chains of misses through one buffer the cloud's size; round by "
            "round, median (lowest to highest)",
        cells([&](const Dataset& d) {
            return percent(sharedEfficiency(d)) + "; " +
                   spreadText("%.0f (%.0f to %.0f) %%", sharedByRound(d));
        }));
    // The library on each core alone and on all at once, round by round: the scaling efficiency
    // that a program losing nothing on many threads would show on these cores (their mean
    // alone over their fastest alone), the library's in the same runs (its mean on all at once
    // over the fastest alone), and all at once over the sum of the cores alone.
    auto coreCounter = [&](const char* lookup, const Dataset& d, const char* key, bool perCore) {
        // Collects one value for each run that has both the counter and a positive core count. The
        // core count is required even when perCore is false; a run without it thus drops out of
        // both sides of a quotient and the remaining runs still pair up. With perCore the sum over
        // the cores becomes their mean.
        std::vector<double> values;
        for (const auto& run : runCounters(coresName(lookup, d))) {
            const auto value = run.find(key), cores = run.find("cores");
            if (value == run.end() || cores == run.end() || cores->second <= 0) continue;
            values.push_back(perCore ? value->second / cores->second : value->second);
        }
        return values;
    };
    auto coreLimit = [&](const char* lookup, const Dataset& d) {
        // Four cores that reach 100, 100, 90 and 70 alone have a sum of 360 and a mean of 90; over
        // the fastest, 100, that is 90 percent. Cores of unequal speed hold this figure below 100
        // even without any loss from sharing.
        return runByRun(coreCounter(lookup, d, "alone_sum", true),
                        coreCounter(lookup, d, "alone_max", false), 100);
    };
    auto coreLibrary = [&](const char* lookup, const Dataset& d) {
        // With the same four cores, a sum of 320 when all run at once is a mean of 80, thus 80
        // percent of the fastest core alone.
        return runByRun(coreCounter(lookup, d, "together_sum", true),
                        coreCounter(lookup, d, "alone_max", false), 100);
    };
    auto coreTogether = [&](const char* lookup, const Dataset& d) {
        // Sum over sum, so unequal cores cancel out and what the cores lose by running together
        // remains: 320 over 360 is about 89 percent.
        return runByRun(coreCounter(lookup, d, "together_sum", false),
                        coreCounter(lookup, d, "alone_sum", false), 100);
    };
    // Takes one of the three functions above and calls it for both lookups, so the core rows share
    // their layout.
    auto coreRow = [&](const std::string& label, auto&& spread) {
        row(label + ", nearest / filtered, round by round: median (lowest to highest)",
            cells([&](const Dataset& d) {
                return spreadText("%.0f (%.0f to %.0f)", spread("nearest", d)) + " / " +
                       spreadText("%.0f (%.0f to %.0f) %%", spread("filtered", d));
            }));
    };
    coreRow("each core alone, a thread pinned to it: their mean over the fastest (the scaling "
            "efficiency of a program that loses nothing on all cores)",
            coreLimit);
    coreRow("all cores at once, a thread pinned to each: the library's mean over the fastest core "
            "alone (its scaling efficiency in the same runs)",
            coreLibrary);
    coreRow("all cores at once over the sum of each core alone", coreTogether);
    row("samples visited per lookup, nearest / filtered", cells([&](const Dataset& d) {
            return pair("%.1f / %.1f", d.touches.nearest.samples, d.touches.filtered.samples);
        }));
    row("ns per visited sample, 1 thread, nearest / filtered", cells([&](const Dataset& d) {
            // The time of one lookup divided by the samples it visits: 1000000 lookups a second
            // with 20 samples each give 1e9 / 20000000 = 50 ns. The one-thread rate is used
            // because there a second of lookups is also a second of one core's time.
            return pair("%.1f / %.1f", 1e9 / (r("nearest", "qz", d, 1) * d.touches.nearest.samples),
                        1e9 / (r("filtered", "qz", d, 1) * d.touches.filtered.samples));
        }));
    row("cache lines touched per lookup, nearest / filtered", cells([&](const Dataset& d) {
            return pair("%.1f / %.1f", d.touches.nearest.lines, d.touches.filtered.lines);
        }));
    row("file to ready cloud (s) / resident bytes a sample", cells([&](const Dataset& d) {
            return pair("%.3f / %.1f", seconds(loadName("qz_create", d)), d.qzResidentBytes);
        }));
    for (const Dataset* d : clouds) {
        Json cloud;
        cloud["samples"] = d->size;
        for (const char* lookup : {"nearest", "filtered"})
            for (const char* who : {"qz", "flann", "flann_set", "peer"})
                cloud[std::string(lookup) + "_" + who] = {
                    {"threads_1", r(lookup, who, *d, 1)},
                    {"threads_all", r(lookup, who, *d, all)},
                    {"efficiency", efficiency(lookup, who, *d) / 100}};
        // Efficiencies as fractions, as above.
        auto spreadJson = [](const Spread& s, double scale) {
            // The scale brings percentages to fractions with 0.01 and leaves plain quotients alone
            // with 1.
            return Json{{"median", scale * s.median},
                        {"lowest", scale * s.lowest},
                        {"highest", scale * s.highest}};
        };
        // Indexing with a new key turns the empty JSON value into an object, so "round_by_round"
        // needs no set-up before its first lookup is stored.
        for (const char* lookup : {"nearest", "filtered"})
            cloud["round_by_round"][lookup] = {
                {"to_flann_threads_1", spreadJson(toFlann(lookup, *d, 1), 1)},
                {"to_flann_threads_all", spreadJson(toFlann(lookup, *d, all), 1)},
                {"efficiency", spreadJson(scalingByRound(lookup, *d), 0.01)}};
        cloud["machine_shared"] = {{"per_second_1", rate(sharedLoopName(*d, 1))},
                                   {"per_second_all", rate(sharedLoopName(*d, all))},
                                   {"efficiency", sharedEfficiency(*d) / 100},
                                   {"round_by_round", spreadJson(sharedByRound(*d), 0.01)}};
        for (const char* lookup : {"nearest", "filtered"})
            cloud["cores"][lookup] = {
                {"limit", spreadJson(coreLimit(lookup, *d), 0.01)},
                {"efficiency", spreadJson(coreLibrary(lookup, *d), 0.01)},
                {"together_over_alone", spreadJson(coreTogether(lookup, *d), 0.01)}};
        cloud["touches"] = {{"nearest_samples", d->touches.nearest.samples},
                            {"filtered_samples", d->touches.filtered.samples},
                            {"nearest_lines", d->touches.nearest.lines},
                            {"filtered_lines", d->touches.filtered.lines}};
        cloud["create_seconds"] = seconds(loadName("qz_create", *d));
        cloud["peak_bytes_per_sample"] = d->qzPeakBytes;
        cloud["resident_bytes_per_sample"] = d->qzResidentBytes;
        json["clouds"].push_back(cloud);
    }
    // The machine's own limits on all threads against one.
    struct Loop {
        // The name goes into loopName() and must match a registered loop; it is also the key in
        // the JSON. The other two fields are only printed, so their wording has to be kept in step
        // with the loops by hand.
        const char* name;
        const char* what;
        const char* unit;
    };
    for (const Loop& loop :
         {Loop{"stream", "each thread reads its own 32 MiB", "lines"},
          Loop{"chase", "each thread follows a chain of misses through its own 32 MiB", "lines"},
          Loop{"compute", "each thread runs float multiply-adds in registers", "steps"}}) {
        // Items a second, that is lines or steps according to the loop; they are divided by 1e6
        // for printing and stored undivided.
        const double one = rate(loopName(loop.name, 1)), most = rate(loopName(loop.name, all));
        const double eff = ratio(most, all * one);
        std::fprintf(out,
                     "machine, %s (%s): %.0f M %s/s on 1 thread, %.0f M on %d: scaling "
                     "efficiency %.0f %%\n",
                     loop.name, loop.what, one / 1e6, loop.unit, most / 1e6, all, 100 * eff);
        // Adds to the "machine" object created above, beside the thread count and the processor's
        // name.
        json["machine"][loop.name] = {
            {"per_second_1", one}, {"per_second_all", most}, {"efficiency", eff}};
    }
    // The stream is a temporary that closes at the end of this statement, before the next line
    // names the file.
    std::ofstream(jsonPath) << json.dump(2) << '\n';
    std::fprintf(out, "results written to %s\n", jsonPath.c_str());
}

// The report against nanoflann: a block for each dataset, then the loading summary over all of
// them. Datasets for loading only get no "lookups" key in the JSON. The pointer may be null, in
// which case the part about the Windows DLL is left out.
void summarise(const std::string& jsonPath, const ExternalLoad* windows) {
    const int all = threadCounts().back();
    std::fprintf(reportStream(),
                 "\n==== QZPointCloudLib against nanoflann, %d hardware threads (%s)\n", all,
                 cpuModel().c_str());
    Json json;
    json["machine"] = {{"hardware_threads", all}, {"cpu", cpuModel()}};
    json["clouds"] = Json::array();
    for (auto& owned : datasets()) {
        Json cloud;
        summariseLoading(*owned, cloud);
        if (!owned->loadingOnly) summariseLookups(*owned, cloud);
        json["clouds"].push_back(cloud);
    }
    // Comes after the loop since it compares datasets with each other, whereas the blocks above
    // look at one at a time.
    json["loading_at_scale"] = summariseScale(windows);
    std::ofstream(jsonPath) << json.dump(2) << '\n';
    std::fprintf(reportStream(), "\nresults written to %s\n", jsonPath.c_str());
}

} // namespace qzbench
