# Installs what the build and the tests need when it is missing (Debian packages, via apt-get
# when running as root). Sourced by the scripts in scripts/.

qz_packages="cmake g++ ninja-build pkg-config libxml2-dev libxml2-utils libgtest-dev libpng-dev libbenchmark-dev libnanoflann-dev libflann-dev nlohmann-json3-dev binutils clang-14 clang-format-14 locales python3-dev python3-venv python3-setuptools python3-wheel python3-pybind11 python3-numpy python3-pytest man-db"
# Wanted but not needed: without Debian's chromium the browser tests of qzpc view's page skip.
qz_optional_packages="chromium"

# qz_install_packages PACKAGE...: installs those of the Debian packages that are missing, with
# apt-get as root; a package of another architecture (name:i386) enables that architecture
# first. Fails, naming them, when packages are missing and this is not root.
qz_install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
        return 1
    fi
    local package architecture
    for package in "${missing[@]}"; do
        case $package in
        *:*)
            architecture=${package#*:}
            dpkg --print-foreign-architectures | grep -qx "$architecture" ||
                dpkg --add-architecture "$architecture"
            ;;
        esac
    done
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

qz_install_dependencies() {
    # shellcheck disable=SC2086
    qz_install_packages $qz_packages || return 1
    # shellcheck disable=SC2086
    qz_install_packages $qz_optional_packages 2>/dev/null ||
        echo "chromium is not installed: the browser tests will skip (run as root to install it)" >&2
    # A locale with a decimal comma, for the test that numbers are read the same whatever the
    # host's locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        if [ "$(id -u)" -eq 0 ]; then
            sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
            grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
            locale-gen >/dev/null
        fi
    fi
}

# The number of jobs of every build and test the scripts run: QZ_JOBS, or the processor count.
# Exported, so that the builds the tests make themselves run as many.
QZ_JOBS=${QZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
case $QZ_JOBS in
'' | *[!0-9]* | 0) echo "QZ_JOBS must be a positive number, not '$QZ_JOBS'" >&2; exit 2 ;;
esac
export QZ_JOBS
qz_jobs() { echo "$QZ_JOBS"; }

# qz_configure BUILD_DIR [cmake options...]: configures once, then reuses the tree.
qz_configure() {
    local dir="$1"
    shift
    cmake -S "$QZ_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# qz_reference_lookups BUILD_DIR: the optimised x86-64 build whose lookups a 32-bit build must
# reproduce bit for bit; prints the file they are written to.
qz_reference_lookups() {
    local dir="$1"
    echo "== reference lookups (x86-64)" >&2
    qz_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DQZ_WERROR=ON
    cmake --build "$dir" -j "$QZ_JOBS" --target lookup_bits_reference >&2
    echo "$dir/tests/windows/lookup_bits.txt"
}
