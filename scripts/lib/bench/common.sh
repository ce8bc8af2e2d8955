# What the suites of scripts/bench share: the optimised build, the data generator, the scratch
# files deleted at the end, the disk check and wine. Sourced by scripts/bench after deps.sh.

bench_build_dir="$QZ_ROOT/build/bench"
# The bytes of one sample record of the benchmark's binary clouds (three values).
bench_record_bytes=44
bench_data="$bench_build_dir/data"
bench_windows="$QZ_ROOT/build/windows"

# bench_build TARGET...: the optimised targets; the build's output is shown when it fails.
bench_build() {
    local log="$bench_build_dir/bench-build.log"
    cmake --build "$bench_build_dir" --target "$@" -j "$(qz_jobs)" >"$log" 2>&1 ||
        { cat "$log" >&2; exit 1; }
}

# bench_generate KIND FILE ARGS...: writes FILE with the data generator (bench/bench_data.cpp)
# when it is missing; the same bytes on every run.
bench_generate() {
    local kind=$1 file=$2
    shift 2
    [ -f "$file" ] && return 0
    bench_build qz_bench_data
    mkdir -p "$(dirname "$file")"
    "$bench_build_dir/bench/qz_bench_data" "$kind" "$file" "$@"
}

# bench_scratch FILE...: deleted when scripts/bench ends, however it ends.
bench_scratch_files=()
bench_scratch() { bench_scratch_files+=("$@"); }
bench_remove_scratch() {
    [ ${#bench_scratch_files[@]} -eq 0 ] || rm -f "${bench_scratch_files[@]}"
}
trap bench_remove_scratch EXIT

# bench_need_disk KB WHAT: fails unless the data folder has KB kilobytes free.
bench_need_disk() {
    local needed_kb=$1 what=$2 free_kb
    mkdir -p "$bench_data"
    free_kb=$(df -Pk "$bench_data" | awk 'NR == 2 { print $4 }')
    if [ "$free_kb" -lt "$needed_kb" ]; then
        echo "not enough disk for $what: $((needed_kb / 1024)) MiB needed," \
            "$((free_kb / 1024)) MiB free" >&2
        exit 1
    fi
}

# bench_wine HOST...: the Windows build's hosts (build/windows/build/bin/HOST.exe, made by
# scripts/build-windows) and wine's prefix, readied; fails naming a missing host.
bench_wine() {
    local host
    for host in "$@"; do
        if [ ! -f "$bench_windows/build/bin/$host.exe" ]; then
            echo "no $bench_windows/build/bin/$host.exe: run scripts/build-windows first" >&2
            exit 1
        fi
    done
    export WINEPREFIX="$bench_windows/wine" WINEARCH=win32 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    wine cmd.exe /c exit >/dev/null 2>&1
}
# bench_windows_loader_args: with --windows, readies wine and appends the Windows load timer to
# the caller's array `args`, as the benchmark programs take it.
bench_windows_loader_args() {
    [ "$bench_with_windows" = 1 ] || return 0
    bench_wine qz_load_time
    args+=(--windows-loader "wine '$bench_windows/build/bin/qz_load_time.exe'")
}

# bench_best_ms RUNS COMMAND...: the shortest wall time of RUNS runs of COMMAND, in milliseconds.
bench_best_ms() {
    local runs=$1 best="" start end t
    shift
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@"
        end=$(date +%s%N)
        t=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}
