# The suites of the library's own benchmarks: lookups and loading (qz_bench, bench/qz_bench.cpp)
# and XML clouds (qz_xml_bench, bench/xml_bench.cpp).

bench_large_sizes="16000000,64000000"

# The large clouds of qz_bench, their room on the disk (the files still to write and a margin)
# checked first.
bench_large_clouds() {
    local needed_kb=$((1024 * 1024)) size file
    for size in ${bench_large_sizes//,/ }; do
        file="$bench_data/scene1-$size-random.qzpc"
        [ -f "$file" ] || needed_kb=$((needed_kb + size * bench_record_bytes / 1024))
        [ "$bench_keep_large" = 1 ] || bench_scratch "$file"
    done
    bench_need_disk "$needed_kb" "the large clouds"
}

# bench_qz_bench PREFIX [qz_bench options...]: the run of qz_bench that both suites make, each
# figure the best of three: the figures to build/bench/PREFIXresults.json, every single
# measurement to build/bench/PREFIXbenchmark.json.
bench_qz_bench() {
    local prefix=$1
    shift
    local args=("$@")
    [ "$bench_quick" = 1 ] && args+=(--quick)
    [ "$bench_table" = 1 ] && args+=(--table)
    [ -n "$bench_sizes" ] && args+=(--sizes "$bench_sizes")
    if [ "$bench_large" = 1 ]; then
        bench_large_clouds
        args+=(--large "$bench_large_sizes")
    fi
    bench_windows_loader_args
    bench_build qz_bench
    "$bench_build_dir/bench/qz_bench" --data "$bench_data" \
        --json "$bench_build_dir/${prefix}results.json" \
        --benchmark_out="$bench_build_dir/${prefix}benchmark.json" --benchmark_out_format=json \
        --benchmark_repetitions=3 "${args[@]}" ${bench_extra[@]+"${bench_extra[@]}"}
}

bench_suite_lookups() { bench_qz_bench ""; }

bench_suite_load() { bench_qz_bench load- --loading; }

bench_suite_xml() {
    bench_build qz_xml_bench qzpc
    local args=(--data "$bench_data" --qzpc "$bench_build_dir/tools/qzpc")
    [ -n "$bench_sizes" ] && args+=(--sizes "$bench_sizes")
    [ -n "$bench_runs" ] && args+=(--runs "$bench_runs")
    if [ "$bench_large" = 1 ]; then
        # The XML and binary files of 10 000 000 samples and a margin.
        bench_need_disk $((4 * 1024 * 1024)) "the large XML cloud"
        args+=(--large)
        [ "$bench_keep_large" = 1 ] ||
            bench_scratch "$bench_data/xml-10000000.xml" "$bench_data/xml-10000000.qzpc"
    fi
    bench_windows_loader_args
    mkdir -p "$bench_data"
    "$bench_build_dir/bench/qz_xml_bench" "${args[@]}" | tee "$bench_build_dir/xml-results.md"
}
