#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs a C consumer (the
# README's example program) and a C++ consumer against the installation, once through
# find_package(QZPointCloud) and once through pkg-config.
#
# install_consumers.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 sanitize=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qz-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Consumers of a sanitized library are built with the same sanitizers.
flags="-Wall -Wextra -Wpedantic -Werror"
if [ -n "$sanitize" ]; then
    flags="$flags -fsanitize=$sanitize"
fi

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The installed files: the library under its versioned names, the header, the tool, the
# package files, the documentation.
libdir=$(dirname "$(find "$prefix" -name 'libQZPointCloudLib.so.1.*' | head -n 1)")
[ -f "$libdir/libQZPointCloudLib.so.1.0.0" ] || fail "no libQZPointCloudLib.so.1.0.0"
[ -L "$libdir/libQZPointCloudLib.so.1" ] || fail "no libQZPointCloudLib.so.1 link"
[ -L "$libdir/libQZPointCloudLib.so" ] || fail "no libQZPointCloudLib.so link"
soname=$(objdump -p "$libdir/libQZPointCloudLib.so.1.0.0" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libQZPointCloudLib.so.1" ] || fail "SONAME is '$soname'"
[ -f "$prefix/include/QZPointCloudLib.h" ] || fail "no header"
[ -f "$libdir/cmake/QZPointCloud/QZPointCloudConfigVersion.cmake" ] || fail "no version file"
[ -f "$libdir/pkgconfig/QZPointCloudLib.pc" ] || fail "no pkg-config file"
if grep -rq "$source" "$libdir/cmake/QZPointCloud" "$libdir/pkgconfig"; then
    fail "the package files name the source tree"
fi
docdir="$prefix/share/doc/QZPointCloudLib"
[ -f "$docdir/README.md" ] || fail "no README in $docdir"
for page in "$source"/docs/*.md; do
    cmp -s "$page" "$docdir/docs/$(basename "$page")" || fail "docs/$(basename "$page") not installed"
done
"$prefix/bin/qzpc" check "$source/examples/data/wave.qzpc" || fail "installed qzpc"

# The README's C example is the C consumer.
awk '/^```c$/ { keep = 1; next } /^```/ { keep = 0 } keep' "$source/README.md" >"$work/readme_example.c"
grep -q QZCreateCloud "$work/readme_example.c" || fail "no C example in the README"

run_consumers() {
    local label=$1 c_program=$2 cxx_program=$3
    # The README example opens examples/data/wave.qzpc relative to the source tree.
    (cd "$source" && "$c_program") >"$work/$label-c.out" || fail "$label: C consumer failed"
    grep -q '^nearest: ' "$work/$label-c.out" || fail "$label: C consumer found nothing"
    grep -q '^filtered: ' "$work/$label-c.out" || fail "$label: C consumer printed no filter"
    "$cxx_program" "$source/examples/data/wave.xml" >"$work/$label-cxx.out" ||
        fail "$label: C++ consumer failed"
    grep -q '^3 values, nearest ' "$work/$label-cxx.out" || fail "$label: C++ consumer output"
    echo "$label: C and C++ consumers ran"
}

echo "== find_package"
cmake -S "$here/consumer" -B "$work/find" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DQZ_README_EXAMPLE="$work/readme_example.c" >"$work/find-configure.log" ||
    { cat "$work/find-configure.log"; fail "find_package configure"; }
cmake --build "$work/find" >"$work/find-build.log" || { cat "$work/find-build.log"; fail "find_package build"; }
run_consumers find_package "$work/find/c_consumer" "$work/find/cxx_consumer"

# Another major version is not offered.
if cmake -S "$here/consumer" -B "$work/find2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQZ_WANTED_VERSION=2.0 \
    -DQZ_README_EXAMPLE="$work/readme_example.c" >"$work/find2.log" 2>&1; then
    fail "find_package(QZPointCloud 2.0) accepted version 1"
fi
echo "find_package: version 2.0 refused"

echo "== pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion QZPointCloudLib)" = "1.0.0" ] || fail "pkg-config version"
pc_flags=$(pkg-config --cflags --libs QZPointCloudLib)
rpath="-Wl,-rpath,$(pkg-config --variable=libdir QZPointCloudLib)"
# shellcheck disable=SC2086
"$cc" -std=c99 $flags "$work/readme_example.c" $pc_flags $rpath -o "$work/c_pc"
# shellcheck disable=SC2086
"$cxx" -std=c++17 $flags "$here/consumer/consumer.cpp" $pc_flags $rpath -o "$work/cxx_pc"
run_consumers pkg-config "$work/c_pc" "$work/cxx_pc"
echo "install consumers passed"
