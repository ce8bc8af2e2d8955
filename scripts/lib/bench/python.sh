# The Python module's batch lookups against the C++ benchmark, side by side in one run
# (bench/python/bench_lookups.py): the cloud of the first of --sizes (default 1 000 000) in
# random order; each figure the best of --runs runs (default 3) in every one of --rounds rounds
# (default 2).
bench_suite_python() {
    local size=${bench_sizes%%,*}
    bench_build qz_bench qz_python_native
    local args=(--qz-bench "$bench_build_dir/bench/qz_bench" --data "$bench_data"
        --size "${size:-1000000}" --json "$bench_build_dir/python-results.json")
    [ -n "$bench_runs" ] && args+=(--repetitions "$bench_runs")
    [ -n "$bench_rounds" ] && args+=(--rounds "$bench_rounds")
    PYTHONPATH="$bench_build_dir/python" /usr/bin/python3 "$QZ_ROOT/bench/python/bench_lookups.py" \
        "${args[@]}"
}
