#!/usr/bin/env bash
# The benchmark scripts' data generator and scripts/bench's own checks of its command line:
#   bench_data_test.sh QZ_BENCH_DATA QZPC SOURCE_DIR
# Every kind the generator writes is read back by qzpc (the clouds loaded and checked, the PLY
# files converted, the queries answered), twice the same bytes; scripts/bench refuses what it
# cannot run before it builds anything.
set -euo pipefail
generator=$1 qzpc=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# samples FILE: the count of samples qzpc loads from FILE.
samples() { "$qzpc" info "$1" | sed -n 's/^  samples *//p'; }

# Clouds of both encodings load whole and check as consistent, with the values asked for.
for kind in cube scan; do
    for ext in qzpc xml; do
        "$generator" "$kind" "$work/$kind.$ext" 1000
        [ "$(samples "$work/$kind.$ext")" = 1000 ] || fail "$kind.$ext: not 1000 samples"
        "$qzpc" check "$work/$kind.$ext" | grep -q "complete and consistent, 1000 samples of 3 values" ||
            fail "$kind.$ext does not check"
    done
done
"$generator" wave "$work/wave1.qzpc" 30 20 1
"$qzpc" info "$work/wave1.qzpc" | grep -q '^  values       1 per sample' || fail "wave of one value"
[ "$(samples "$work/wave1.qzpc")" = 600 ] || fail "wave of 30 x 20: not 600 samples"
# The grid's corners: x / 10 and y / 10 run from 0 to 1.
"$generator" wave "$work/wave3.xml" 30 20 3
"$qzpc" info "$work/wave3.xml" | grep -Eq '^    1 +0 +1 ' || fail "wave: x / 10 not from 0 to 1"
"$qzpc" info "$work/wave3.xml" | grep -Eq '^    2 +0 +1 ' || fail "wave: y / 10 not from 0 to 1"

# The queries: a column header, then every line answered; every second one has a normal.
"$generator" queries "$work/queries.csv" 100
[ "$(wc -l <"$work/queries.csv")" = 101 ] || fail "not 100 queries"
[ "$(grep -c '^[^,]*,[^,]*,[^,]*,0,0,1$' "$work/queries.csv")" = 50 ] || fail "not 50 with a normal"
"$qzpc" nearest "$work/wave3.xml" --queries "$work/queries.csv" --max-distance 0.5 \
    2>/dev/null >"$work/answers.csv"
[ "$(wc -l <"$work/answers.csv")" = 101 ] || fail "not every query answered"

# The PLY files convert to clouds of their vertices.
"$generator" binary-scan "$work/binary.ply" 500
"$qzpc" convert "$work/binary.ply" "$work/binary.qzpc" --values intensity >/dev/null
[ "$(samples "$work/binary.qzpc")" = 500 ] || fail "binary scan: not 500 samples"
"$generator" ascii-scan "$work/ascii.ply" 500
"$qzpc" convert "$work/ascii.ply" "$work/ascii.qzpc" --values red,green,blue >/dev/null
[ "$(samples "$work/ascii.qzpc")" = 500 ] || fail "ASCII scan: not 500 samples"
"$generator" wide-vertex "$work/wide.ply" 2000
[ "$(grep -c '^property float p' "$work/wide.ply")" = 2000 ] || fail "not 2000 properties"
"$qzpc" convert "$work/wide.ply" "$work/wide.qzpc" --values p0,p1999 >/dev/null
"$qzpc" info "$work/wide.qzpc" | grep -q '^  values       2 per sample' || fail "wide vertex"

# The same bytes on every run.
for kind in cube scan binary-scan ascii-scan queries; do
    "$generator" "$kind" "$work/a" 300
    "$generator" "$kind" "$work/b" 300
    cmp -s "$work/a" "$work/b" || fail "$kind: two runs differ"
    rm -f "$work/a" "$work/b"
done

# What the generator refuses.
for arguments in "wave $work/x.qzpc 1 5 3" "wave $work/x.qzpc 5 5 2" "cube $work/x.qzpc -3" \
    "cube $work/x.qzpc 12x" "cube $work/x.qzpc 99999999999" "sphere $work/x.qzpc 5"; do
    # shellcheck disable=SC2086
    if "$generator" $arguments 2>/dev/null; then fail "qz_bench_data $arguments succeeded"; fi
    [ ! -e "$work/x.qzpc" ] || fail "qz_bench_data $arguments left a file"
done

# scripts/bench refuses, with status 2, an unknown suite, a count that is none and options no
# chosen suite takes.
for arguments in "--suite nope" "--suite qzpc,nope" "--suite qzpc --runs 0" "--runs x" \
    "--suite view --benchmark_filter=x" "--suite"; do
    status=0
    # shellcheck disable=SC2086
    bash "$source/scripts/bench" $arguments >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 2 ] || fail "scripts/bench $arguments: status $status, not 2"
    grep -q "usage: scripts/bench" "$work/err" || fail "scripts/bench $arguments: no usage line"
done
# Its help names every suite it runs.
bash "$source/scripts/bench" --help >"$work/help"
for suite in lookups load xml python qzpc convert view windows windows-xml; do
    grep -Eq "^  $suite +[^ ]" "$work/help" || fail "scripts/bench --help: no suite $suite"
done
echo "the data generator and scripts/bench's checks hold"
