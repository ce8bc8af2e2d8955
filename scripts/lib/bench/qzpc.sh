# qzpc's batches: one million nearest queries (half of them with a normal) against a wave of
# 250 000 samples with normals and three values, read from a query file, answered and written to
# an answer file on 1 thread and on --threads threads (default 8), side by side in one run; each
# figure the best of --runs runs (default 3).
bench_suite_qzpc() {
    local threads=${bench_threads:-8} runs=${bench_runs:-3} data="$bench_build_dir/qzpc"
    local qzpc="$bench_build_dir/tools/qzpc"
    bench_build qzpc
    bench_generate wave "$data/wave-500x500.qzpc" 500 500 3
    bench_generate queries "$data/queries-1000000.csv" 1000000

    # The answers go to a file, as a pipeline would keep them.
    answer() {
        "$qzpc" nearest "$data/wave-500x500.qzpc" --queries "$data/queries-1000000.csv" \
            --max-distance 0.1 --tolerance 0.5 --threads "$1" >"$data/answers-$1.csv"
    }
    local one many
    one=$(bench_best_ms "$runs" answer 1)
    many=$(bench_best_ms "$runs" answer "$threads")
    cmp -s "$data/answers-1.csv" "$data/answers-$threads.csv" ||
        { echo "the answers on 1 and $threads threads differ" >&2; exit 1; }
    echo "qzpc nearest, 1 000 000 queries against $(sed -n 's/^  samples *//p' <("$qzpc" info "$data/wave-500x500.qzpc")) samples (best of $runs):"
    awk -v one="$one" -v many="$many" -v n="$threads" 'BEGIN {
        printf "  1 thread:   %.2f s\n  %d threads: %.2f s\n  speed-up:   %.1f x\n", one / 1000, n, many / 1000, one / many
    }'
}
