#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds hosts against both libraries every
# way a host takes them in: find_package(QZPointCloud) (with the version file's rule), pkg-config,
# the README's commands for finding the libraries at run time outside the system's folders, and
# the source tree itself under add_subdirectory() and FetchContent, configured with nothing but
# the compiler, CMake and libxml2. Nested builds run QZ_JOBS jobs (default: the processor count).
#
# install_consumers.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 sanitize=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qz-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
jobs=${QZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The hosts must find the libraries by the means under test alone.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Hosts of a sanitized library are built with the same sanitizers. A host that builds the source
# tree with its own gives its flags to the library's sources as well: there, warnings are not
# errors (as in a host's build of a library it takes in, and since compilers warn of different
# things at the host's optimisation level).
flags="-Wall -Wextra -Wpedantic -Werror"
embed_flags=""
if [ -n "$sanitize" ]; then
    flags="$flags -fsanitize=$sanitize"
    embed_flags="-fsanitize=$sanitize"
fi

# configure_and_build NAME SOURCE FLAGS [cmake options...]: a host project, built in $work/NAME.
configure_and_build() {
    local name=$1 project=$2 project_flags=$3
    shift 3
    cmake -S "$project" -B "$work/$name" -G Ninja -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$project_flags" \
        -DCMAKE_CXX_FLAGS="$project_flags" "$@" >"$work/$name-configure.log" 2>&1 ||
        { cat "$work/$name-configure.log"; fail "$name: configure"; }
    cmake --build "$work/$name" -j "$jobs" >"$work/$name-build.log" 2>&1 ||
        { cat "$work/$name-build.log"; fail "$name: build"; }
}

# expect_bake PROGRAM LABEL: the host bakes a cloud in both encodings and looks it up.
expect_bake() {
    local program=$1 label=$2
    for file in "$work/$label.qzpc" "$work/$label.xml"; do
        "$program" "$file" >"$work/$label.out" || { cat "$work/$label.out"; fail "$label: $file"; }
        grep -q '^baked: 2 values, nearest 43 86$' "$work/$label.out" || fail "$label output"
    done
    echo "$label: baked and loaded both encodings"
}

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The installed files: both libraries under their versioned names, the headers, the tool, the
# package files, the documentation.
version_file=$(find "$prefix" -name QZPointCloudConfigVersion.cmake | head -n 1)
[ -n "$version_file" ] || fail "no version file"
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$version_file")
major=${version%%.*}
minor=$(echo "$version" | cut -d. -f2)
libdir=$(dirname "$(find "$prefix" -name "libQZPointCloudLib.so.$version" | head -n 1)")
for library in QZPointCloudLib QZPointCloudWriter; do
    [ -f "$libdir/lib$library.so.$version" ] || fail "no lib$library.so.$version"
    [ -L "$libdir/lib$library.so.$major" ] || fail "no lib$library.so.$major link"
    [ -L "$libdir/lib$library.so" ] || fail "no lib$library.so link"
    soname=$(objdump -p "$libdir/lib$library.so.$version" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "lib$library.so.$major" ] || fail "SONAME of $library is '$soname'"
    [ -f "$prefix/include/$library.h" ] || fail "no $library.h"
    [ -f "$libdir/pkgconfig/$library.pc" ] || fail "no $library.pc"
done
if grep -rq "$source" "$libdir/cmake/QZPointCloud" "$libdir/pkgconfig"; then
    fail "the package files name the source tree"
fi
docdir="$prefix/share/doc/QZPointCloudLib"
[ -f "$docdir/README.md" ] || fail "no README in $docdir"
for page in "$source"/docs/*.md; do
    cmp -s "$page" "$docdir/docs/$(basename "$page")" || fail "docs/$(basename "$page") not installed"
done
"$prefix/bin/qzpc" check "$source/examples/data/wave.qzpc" || fail "installed qzpc"
# The man page renders without a warning and holds every command's help, as qzpc prints it.
man_page="$prefix/share/man/man1/qzpc.1"
[ -f "$man_page" ] || fail "no man page in share/man/man1"
MANWIDTH=100 man --warnings -l "$man_page" >"$work/man.out" 2>"$work/man.err" || fail "man -l qzpc.1"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l warns about qzpc.1"; }
sed 's/ *$//' "$work/man.out" >"$work/man.txt"
commands=$("$prefix/bin/qzpc" --help | sed -n 's/^  \([a-z]*\)  .*/\1/p')
[ -n "$commands" ] || fail "qzpc --help lists no commands"
for command in $commands; do
    "$prefix/bin/qzpc" "$command" --help >"$work/help.txt"
    while IFS= read -r line; do
        [ -z "$line" ] || grep -qxF -- "       $line" "$work/man.txt" ||
            fail "the man page lacks this line of qzpc $command --help: '$line'"
    done <"$work/help.txt"
done
echo "man page: $(echo $commands | wc -w) commands, each with its help"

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
configure_and_build find "$here/consumer" "$flags" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQZ_README_EXAMPLE="$work/readme_example.c" -DCMAKE_INSTALL_RPATH="$libdir"
run_consumers find_package "$work/find/c_consumer" "$work/find/cxx_consumer"
expect_bake "$work/find/bake" find_package

# The version file's rule, as the README states it: the same major version, and a minor
# version up to the installed one.
asks=("$major.$minor yes" "$((major + 1)).0 no" "$major.$((minor + 1)) no")
[ "$minor" -gt 0 ] && asks+=("$major.$((minor - 1)) yes")
[ "$major" -gt 0 ] && asks+=("$((major - 1)).9 no")
for ask in "${asks[@]}"; do
    read -r wanted expected <<<"$ask"
    answer=$(cmake -DPACKAGE_FIND_VERSION="$wanted" -DVERSION_FILE="$version_file" \
        -P "$here/consumer/version_answer.cmake")
    [ "$answer" = "$expected" ] || fail "find_package(QZPointCloud $wanted) on $version: $answer"
done
# And find_package itself turns a newer major version down.
if cmake -S "$here/consumer" -B "$work/find2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQZ_WANTED_VERSION=$((major + 1)).0 \
    -DQZ_README_EXAMPLE="$work/readme_example.c" >"$work/find2.log" 2>&1; then
    fail "find_package(QZPointCloud $((major + 1)).0) accepted version $version"
fi
echo "find_package: version $version answers ${asks[*]}"

# Installed, the host runs from its CMAKE_INSTALL_RPATH alone.
cmake --install "$work/find" --prefix "$work/host" >/dev/null
expect_bake "$work/host/bin/bake" installed_host

echo "== pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
for library in QZPointCloudLib QZPointCloudWriter; do
    [ "$(pkg-config --modversion $library)" = "$version" ] || fail "pkg-config version of $library"
done
pc_flags=$(pkg-config --cflags --libs QZPointCloudLib QZPointCloudWriter)
rpath="-Wl,-rpath,$(pkg-config --variable=libdir QZPointCloudWriter)"
# shellcheck disable=SC2086
"$cc" -std=c99 $flags "$work/readme_example.c" $pc_flags $rpath -o "$work/c_pc"
# shellcheck disable=SC2086
"$cxx" -std=c++17 $flags "$here/consumer/consumer.cpp" $pc_flags $rpath -o "$work/cxx_pc"
# shellcheck disable=SC2086
"$cc" -std=c99 $flags "$here/consumer/bake.c" $pc_flags $rpath -o "$work/bake_pc"
run_consumers pkg-config "$work/c_pc" "$work/cxx_pc"
expect_bake "$work/bake_pc" pkg-config
unset PKG_CONFIG_PATH

# The README's commands for a prefix outside the system's folders, run as they stand there, with
# the prefix and the compiler of this build. Without its rpath or LD_LIBRARY_PATH the host does
# not start.
echo "== run-time paths"
awk '/^```sh runtime-paths\.sh$/ { keep = 1; next } /^```/ { keep = 0 } keep' \
    "$source/README.md" >"$work/runtime-paths.sh"
grep -q LD_LIBRARY_PATH "$work/runtime-paths.sh" || fail "no run-time path commands in the README"
mkdir -p "$work/run"
ln -s "$source/examples" "$work/run/examples"
sed -e "s|/opt/qz/lib|$libdir|g" -e "s|/opt/qz|$prefix|g" \
    -e "s|^cc |\"$cc\" -std=c99 $flags |" -e "s|myhost\\.c|$work/readme_example.c|g" \
    "$work/runtime-paths.sh" >"$work/run/commands.sh"
(cd "$work/run" && sh -e commands.sh) >"$work/runtime.out" 2>&1 ||
    { cat "$work/runtime.out"; fail "the README's run-time path commands"; }
[ "$(grep -c '^nearest: ' "$work/runtime.out")" -ge 2 ] || fail "the README's hosts printed no lookup"
if (cd "$work/run" && ./myhost-plain) >/dev/null 2>&1; then
    fail "a host without rpath ran without LD_LIBRARY_PATH"
fi
echo "run-time paths: rpath and LD_LIBRARY_PATH as the README says"

# The source tree in a host's own build. Packages the libraries do not need are made
# unfindable, and pkg-config absent; a build for another architecture passes its library folder
# on.
architecture=$(sed -n 's/^CMAKE_LIBRARY_ARCHITECTURE:[A-Z]*=//p' "$build/CMakeCache.txt")
for how in add_subdirectory FetchContent; do
    echo "== $how"
    configure_and_build "embed-$how" "$here/embed" "$embed_flags" -DQZ_EMBED="$how" \
        -DQZ_SOURCE_DIR="$source" \
        ${architecture:+-DCMAKE_LIBRARY_ARCHITECTURE="$architecture"} \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
        -DPKG_CONFIG_EXECUTABLE="$work/no-pkg-config" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    expect_bake "$work/embed-$how/bake" "$how"
done
echo "install consumers passed"
