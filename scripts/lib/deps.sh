# Installs what the build and the tests need when it is missing (Debian packages, via apt-get
# when running as root). Sourced by the scripts in scripts/.

qz_packages="cmake g++ ninja-build pkg-config libxml2-dev libgtest-dev libpng-dev libbenchmark-dev libnanoflann-dev nlohmann-json3-dev binutils clang-14 locales python3-dev python3-venv python3-setuptools python3-wheel python3-pybind11 python3-numpy python3-pytest"

qz_install_dependencies() {
    local missing=()
    for package in $qz_packages; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "installing: ${missing[*]}"
            export DEBIAN_FRONTEND=noninteractive
            apt-get update -qq
            apt-get install -y -qq --no-install-recommends "${missing[@]}"
        else
            echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
            return 1
        fi
    fi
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

qz_jobs() { nproc 2>/dev/null || echo 2; }

# qz_configure BUILD_DIR [cmake options...]: configures once, then reuses the tree.
qz_configure() {
    local dir="$1"
    shift
    cmake -S "$QZ_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
