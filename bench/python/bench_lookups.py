"""Batch lookups from Python against the C++ benchmark's rates for the same lookups.

The cloud is the C++ benchmark's (DATA/scene1-SIZE-random.qzpc) and so are the queries and
radii (qz_bench --queries): the 65536 queries of a size, repeated to a batch of 16 x 65536 =
1048576, the order in which the C++ benchmark's threads cycle through them. For each thread
count of the C++ benchmark (1, 2, 4, 8 and one per processor) it runs, one right after the
other, qz_bench's nearest and filtered lookups of that cloud on that many threads, then
Cloud.nearest and Cloud.filtered on the whole batch (output arrays included), and does so
--rounds times; every figure is the best of its --repetitions runs in all rounds, so that a
moment of load on a shared machine weighs on neither side alone. Prints a table and writes
JSON.

    bench_lookups.py --qz-bench BIN --data DIR [--size N] [--repetitions R] [--rounds K]
                     [--json OUT]
"""

import argparse
import json
import os
import subprocess
import tempfile
import time

import numpy as np

import qzpointcloud

TOLERANCE = 0.3
FALLOFF = 1.0
QUERIES = 65536
REPEAT = 16


def queries(qz_bench, size):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "queries.bin")
        subprocess.run([qz_bench, "--queries", str(size), path], check=True,
                       stdout=subprocess.DEVNULL)
        data = np.fromfile(path, np.float32)
    max_distance, radius = float(data[0]), float(data[1])
    rows = data[2:].reshape(QUERIES, 6)
    return np.tile(rows[:, :3], (REPEAT, 1)), np.tile(rows[:, 3:], (REPEAT, 1)), max_distance, radius


def best_rate(call, count, repetitions):
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return count / best


def thread_counts():
    """The C++ benchmark's: 1, 2, 4 and 8 below the processor count, and the count itself."""
    processors = os.cpu_count() or 1
    return [n for n in (1, 2, 4, 8) if n < processors] + [processors]


def cpp_rates(options, threads):
    """qz_bench's rates of both lookups on `threads` threads (writes the cloud when missing)."""
    with tempfile.TemporaryDirectory() as scratch:
        results = os.path.join(scratch, "results.json")
        subprocess.run(
            [options.qz_bench, "--data", options.data, "--sizes", str(options.size),
             "--json", results,
             "--benchmark_filter=^(nearest|filtered)/%d/random/qz/.*threads:%d$"
             % (options.size, threads),
             "--benchmark_repetitions=%d" % options.repetitions],
            check=True, stdout=subprocess.DEVNULL)
        clouds = json.load(open(results))["clouds"]
    cloud = next(c for c in clouds if c["samples"] == options.size and c["order"] == "random")
    key = "threads_%d" % threads
    return {lookup: cloud["lookups"][lookup + "_qz"][key] for lookup in ("nearest", "filtered")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qz-bench", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--size", type=int, default=1000000)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--json", default="python-results.json")
    options = parser.parse_args()

    counts = thread_counts()
    cpp = {"nearest": {}, "filtered": {}}
    python = {"nearest": {}, "filtered": {}}
    first = cpp_rates(options, counts[0])
    positions, normals, max_distance, radius = queries(options.qz_bench, options.size)
    cloud = qzpointcloud.load(os.path.join(options.data, "scene1-%d-random.qzpc" % options.size))
    count = len(positions)
    calls = {
        "nearest": lambda t: cloud.nearest(positions, normals, TOLERANCE, max_distance, threads=t),
        "filtered": lambda t: cloud.filtered(positions, normals, TOLERANCE, radius, FALLOFF, threads=t),
    }

    # Side by side: the C++ figures of a thread count, then the Python ones; the best of all
    # rounds counts.
    for round in range(options.rounds):
        for threads in counts:
            rates = first if (round, threads) == (0, counts[0]) else cpp_rates(options, threads)
            for lookup, call in calls.items():
                rate = best_rate(lambda: call(threads), count, options.repetitions)
                cpp[lookup][threads] = max(cpp[lookup].get(threads, 0), rates[lookup])
                python[lookup][threads] = max(python[lookup].get(threads, 0), rate)

    print("\n==== qzpointcloud batches of %d queries on %d samples against the C++ benchmark"
          % (count, len(cloud)))
    print("%-9s %7s %14s %14s %7s %9s %9s" % ("lookup", "threads", "C++ /s", "Python /s",
                                             "ratio", "eff C++", "eff Py"))
    for lookup in calls:
        c1, p1 = cpp[lookup][1], python[lookup][1]
        for threads in counts:
            c, p = cpp[lookup][threads], python[lookup][threads]
            print("%-9s %7d %14.0f %14.0f %7.2f %8.0f%% %8.0f%%" % (
                lookup, threads, c, p, p / c, 100 * c / (threads * c1), 100 * p / (threads * p1)))
    with open(options.json, "w") as out:
        json.dump({"batch": count, "samples": len(cloud), "cpp": cpp, "python": python}, out,
                  indent=1)
    print("results written to %s" % options.json)


if __name__ == "__main__":
    main()
