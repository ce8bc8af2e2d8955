# qzpc convert: the peak resident memory of the process and its time, converting a binary PLY
# file of 3 000 000 vertices (x, y, z and one value as floats: 48 MB) to binary and to XML, an
# ASCII PLY file of 1 000 000 vertices (with normals and colours) to binary, an ASCII PLY file
# of one vertex with 300 000 properties, 16 000 of them named by --values, and a binary cloud of
# 1 000 000 samples of three values to XML and back. Each figure is the best of --runs runs
# (default 3): the shortest time, the smallest peak. With --other QZPC (an older build, say),
# every conversion runs with both, side by side in this one run, and their outputs must be the
# same bytes.

# bench_convert_measure PROGRAM OUT IN [options...]: "PEAK_KB SECONDS", the smallest of each
# over the runs; the output is kept as OUT.
bench_convert_measure() {
    local program="$1" out="$2" in="$3"
    shift 3
    local best_kb="" best_s="" line kb s
    for _ in $(seq "$bench_convert_runs"); do
        rm -f "$out"
        line=$(/usr/bin/time -f "%M %e" "$program" convert "$in" "$out" "$@" 2>&1 >/dev/null |
            tail -n 1)
        kb=${line% *}
        s=${line#* }
        [ -f "$out" ] || { echo "$program convert $in $out $* wrote nothing" >&2; exit 1; }
        if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
        if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
            best_s=$s
        fi
    done
    echo "$best_kb $best_s"
}

# bench_convert_row TITLE IN OUT [options...]: one line of the table.
bench_convert_row() {
    local title="$1" in="$2" out="$3"
    shift 3
    local data="$bench_build_dir/convert" bytes new old=""
    bytes=$(stat -c %s "$data/$in")
    new=$(bench_convert_measure "$bench_build_dir/tools/qzpc" "$data/new-$out" "$data/$in" "$@")
    if [ -n "$bench_other" ]; then
        old=$(bench_convert_measure "$bench_other" "$data/other-$out" "$data/$in" "$@")
        cmp -s "$data/new-$out" "$data/other-$out" ||
            { echo "$title: the two programs wrote different files" >&2; exit 1; }
    fi
    awk -v title="$title" -v bytes="$bytes" -v new="$new" -v old="$old" 'BEGIN {
        mb = bytes / 1048576; split(new, n, " ")
        line = sprintf("%-26s %8.1f MiB %8.1f MiB %5.2f x %7.2f s", title, mb, n[1] / 1024, n[1] * 1024 / bytes, n[2])
        if (old != "") {
            split(old, o, " ")
            line = line sprintf("   %8.1f MiB %5.2f x %7.2f s", o[1] / 1024, o[1] * 1024 / bytes, o[2])
        }
        print line
    }'
}

bench_suite_convert() {
    local data="$bench_build_dir/convert"
    bench_convert_runs=${bench_runs:-3}
    if [ -n "$bench_other" ] && [ ! -x "$bench_other" ]; then
        echo "not a program: $bench_other" >&2
        exit 2
    fi
    bench_build qzpc
    bench_generate binary-scan "$data/scan.ply" 3000000
    bench_generate ascii-scan "$data/scan_ascii.ply" 1000000
    bench_generate wide-vertex "$data/wide.ply" 300000
    bench_generate scan "$data/cloud.qzpc" 1000000
    # Every 18th of the wide vertex's properties.
    local wide_values
    wide_values=$(seq -s, -f 'p%.0f' 0 18 $((18 * 15999)))

    local header="%-26s %12s %12s %7s %9s"
    if [ -n "$bench_other" ]; then
        printf "$header   %12s %7s %9s\n" "qzpc convert (best of $bench_convert_runs)" input "peak" \
            "/ input" time "other peak" "/ input" time
    else
        printf "$header\n" "qzpc convert (best of $bench_convert_runs)" input "peak" "/ input" time
    fi
    bench_convert_row "binary PLY to binary" scan.ply scan.qzpc --values intensity
    bench_convert_row "binary PLY to XML" scan.ply scan.xml --values intensity
    bench_convert_row "ASCII PLY to binary" scan_ascii.ply scan_ascii.qzpc --values red,green,blue
    bench_convert_row "16 000 of 300 000 props" wide.ply wide.qzpc --values "$wide_values"
    bench_convert_row "binary to XML" cloud.qzpc cloud.xml
    # The XML file written above, back to binary; it must give the cloud it came from.
    cp "$data/new-cloud.xml" "$data/cloud.xml"
    bench_convert_row "XML to binary" cloud.xml cloud.qzpc
    cmp -s "$data/new-cloud.qzpc" "$data/cloud.qzpc" ||
        { echo "binary to XML and back did not give the same file" >&2; exit 1; }
    # The outputs (about 2 GB); the inputs stay for the next run.
    rm -f "$data"/new-* "$data"/other-*
}
