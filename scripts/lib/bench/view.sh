# qzpc view's page: the time of writing it beyond the load and its bytes per drawn sample
# (Google Benchmark, bench/view_page_bench.cpp, the clouds loaded once beforehand), for waves
# with normals of 1 000 000 samples (one value and three) and 2 000 000 (three values); then how
# long headless Chromium takes to open the 2 000 000-sample page (start to drawn, the browser's
# own start included, best of --runs, default 3) and how long a frame of it takes to draw with
# software rendering (SwiftShader).

# bench_view_open ADDRESS: the DOM once drawn; the milliseconds from start to exit go to
# view/open-ms.
bench_view_open() {
    local data="$bench_build_dir/view" profile start end
    profile=$(mktemp -d)
    start=$(date +%s%N)
    chromium --headless $([ "$(id -u)" = 0 ] && echo --no-sandbox) --disable-gpu --disable-quic \
        --no-first-run --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --use-angle=swiftshader --enable-unsafe-swiftshader \
        --window-size=1280,800 --virtual-time-budget=60000 --dump-dom "file://$1" 2>/dev/null |
        head -n 2 | grep -o 'data-qzpc-[a-z]*="[^"]*"' | tr '\n' ' '
    end=$(date +%s%N)
    rm -rf "$profile"
    echo
    echo $(((end - start) / 1000000)) >"$data/open-ms"
}

bench_suite_view() {
    local runs=${bench_runs:-3} data="$bench_build_dir/view" qzpc="$bench_build_dir/tools/qzpc"
    bench_build qzpc qzpc_view_bench
    bench_generate wave "$data/wave-1m-1v.qzpc" 1000 1000 1
    bench_generate wave "$data/wave-1m-3v.qzpc" 1000 1000 3
    bench_generate wave "$data/wave-2m-3v.qzpc" 2000 1000 3

    echo "== writing the page, beyond the load (best of $runs repetitions)"
    "$bench_build_dir/bench/qzpc_view_bench" "$data/wave-1m-1v.qzpc" "$data/wave-1m-3v.qzpc" \
        "$data/wave-2m-3v.qzpc" --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=false 2>/dev/null |
        awk '/^view_page/ && !/_(mean|median|stddev|cv)/ { name = $1; sub("/real_time", "", name)
            if (!(name in best) || $2 < best[name]) { best[name] = $2; line[name] = $0 } }
            END { for (n in line) print line[n] }' | sort

    if ! command -v chromium >/dev/null; then
        echo "no chromium: the page is not opened in a browser" >&2
        return 0
    fi
    "$qzpc" view "$data/wave-2m-3v.qzpc" -o "$data/wave-2m-3v.html" >/dev/null
    echo "== headless Chromium (SwiftShader) on the 2 000 000-sample page ($(du -m "$data/wave-2m-3v.html" | cut -f1) MB)"
    local best="" t
    for _ in $(seq "$runs"); do
        bench_view_open "$data/wave-2m-3v.html"
        t=$(cat "$data/open-ms")
        echo "  opened and drawn in $t ms"
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "  best: $best ms, from the browser's start to its exit"
    echo "== a frame of the 2 000 000-sample page, 30 frames drawn while the camera turns"
    bench_view_open "$data/wave-2m-3v.html#frames=30"
}
