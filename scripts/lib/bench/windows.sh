# The largest cloud (three values a sample) that the Windows DLL loads under wine, in steps of
# --step samples (default 500 000), with the load timers of the Windows build (run
# scripts/build-windows first).
# windows: binary clouds in random order, in an ordinary 32-bit host and in a large-address-aware
#   one; the probes are the first N records of the benchmark's 64 000 000-sample file (or of the
#   first of --sizes; written by the lookups suite with --large --keep-large, or here when
#   missing), copied with the count N in the header into a scratch file.
# windows-xml: XML clouds in the ordinary host; the probes are the first N samples of a
#   24 000 000-sample XML file (or of the first of --sizes; one sample a line, about 6.5 GB,
#   written for the run and deleted after it).

bench_windows_header_bytes=376 # 176 fixed bytes and five variable definitions of 40

# bench_windows_probe FORMAT SOURCE PROBE N: the probe file of the first N samples of SOURCE.
bench_windows_probe() {
    local format=$1 source=$2 probe=$3 n=$4
    if [ "$format" = xml ]; then
        local head_lines
        head_lines=$(grep -n -m 1 '^<FloatArrayPointSample>' "$source" | cut -d: -f1)
        { head -n "$((head_lines - 1 + n))" "$source"; printf '</body>\n</pointcloud>\n'; } >"$probe"
        return
    fi
    # The header with N as its point count (offset 164, little-endian), then the records.
    head -c "$bench_windows_header_bytes" "$source" >"$probe"
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) \
        $((n >> 16 & 255)) $((n >> 24 & 255)))" |
        dd of="$probe" bs=1 seek=164 conv=notrunc status=none
    tail -c +"$((bench_windows_header_bytes + 1))" "$source" |
        head -c "$((n * bench_record_bytes))" >>"$probe"
}

# bench_windows_loads HOST N: whether HOST loads the probe of N samples (bench_windows_search's
# FORMAT, SOURCE and PROBE); its figure and the library's failure line go to standard error.
bench_windows_loads() {
    local host=$1 n=$2 out said
    bench_windows_probe "$format" "$source" "$probe" "$n"
    out=$(wine "$bench_windows/build/bin/$host.exe" "$probe" 1 2>&1) || true
    said=$(echo "$out" | grep -E 'load_seconds|Out of memory|cannot load' | head -n 2 | tr '\n' ' ')
    # Neither a figure nor a refusal: show how the run ended.
    [ -n "$said" ] || said="(no result line) $(echo "$out" | tail -n 3 | tr '\n' ' ')"
    echo "  $n: $said" >&2
    echo "$out" | grep -q '^load_seconds'
}

# bench_windows_search FORMAT SOURCE LIMIT HOST...: for each host, doubles the probe until a
# load fails, then halves the gap down to the step; a line for each host.
bench_windows_search() {
    local format=$1 source=$2 limit=$3
    shift 3
    local step=${bench_step:-500000} probe="$bench_data/windows-limits-probe.$format"
    local host low high mid results=()
    bench_scratch "$probe"
    for host in "$@"; do
        echo "== $host" >&2
        low=0
        high=$step
        while bench_windows_loads "$host" "$high"; do
            low=$high
            high=$((high * 2))
            if [ "$high" -gt "$limit" ]; then high=$limit; fi
            if [ "$low" -eq "$limit" ]; then break; fi
        done
        while [ $((high - low)) -gt "$step" ]; do
            mid=$(((low + high) / 2 / step * step))
            if bench_windows_loads "$host" "$mid"; then low=$mid; else high=$mid; fi
        done
        if [ "$low" -eq "$limit" ]; then
            results+=("$host: loads all $limit samples of the file")
        else
            results+=("$host: loads $low samples, not $high")
        fi
    done
    printf '%s\n' "${results[@]}"
}

bench_suite_windows() {
    local size=${bench_sizes%%,*}
    size=${size:-64000000}
    local source="$bench_data/scene1-$size-random.qzpc"
    bench_wine qz_load_time qz_load_time_laa
    if [ ! -f "$source" ]; then
        bench_build qz_bench
        "$bench_build_dir/bench/qz_bench" --data "$bench_data" --sizes "" --large "$size" \
            --prepare >/dev/null
    fi
    bench_windows_search qzpc "$source" "$size" qz_load_time qz_load_time_laa
}

bench_suite_windows_xml() {
    local size=${bench_sizes%%,*}
    size=${size:-24000000}
    local source="$bench_data/xml-$size.xml"
    bench_wine qz_load_time
    bench_scratch "$source"
    bench_generate cube "$source" "$size"
    bench_windows_search xml "$source" "$size" qz_load_time
}
