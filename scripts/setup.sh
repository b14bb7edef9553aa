#!/usr/bin/env bash
# Prepares a Debian 12 machine for building kalnevora and builds it.
#
#   bash scripts/setup.sh            install what is missing, then configure and build (Release, build/) and
#                                    pack one wheel per built interpreter into dist/
#   bash scripts/setup.sh --no-build install only
#
# Third-party pieces that Debian 12 does not ship in a usable version (pybind11 headers, pytest, HiGHS)
# go into a cache outside the repository, ${KALNEVORA_CACHE:-$HOME/.cache/kalnevora}. Each step leaves a
# stamp or its product there and is skipped on the next run, so a second run only rebuilds the project.
# The Debian 13 packages are fetched through a private apt configuration: the system's own package lists,
# sources and caches are never touched. Only headers and Python sources are taken from Debian 13 (no
# compiled file of it is kept); HiGHS is built from its source.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
CACHE="${KALNEVORA_CACHE:-$HOME/.cache/kalnevora}"
BUILD_DIR="${KALNEVORA_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 4)"

DO_BUILD=1
for arg in "$@"; do
    case "$arg" in
        --no-build) DO_BUILD=0 ;;
        -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
        *) echo "setup.sh: unknown argument '$arg'" >&2; exit 2 ;;
    esac
done

log() { printf '[setup] %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

mkdir -p "$CACHE"
# Two setups at once (two shells, or a developer and a test run) must not unpack into the same place.
exec 9>"$CACHE/.setup.lock"
flock 9

# ---------------------------------------------------------------- Debian 12 packages
# openmpi-bin: mpirun, for the parallel search example under MPI and its test.
SYSTEM_PACKAGES=(libeigen3-dev libboost-dev libboost-math-dev libboost-random-dev libboost-filesystem-dev
                 libboost-system-dev zlib1g-dev ninja-build dpkg-dev cmake g++ libgtest-dev libbenchmark-dev
                 openmpi-bin)
missing=()
for p in "${SYSTEM_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
else
    log "Debian packages present"
fi

# ---------------------------------------------------------------- private apt configuration for Debian 13
APT_DIR="$CACHE/apt"
APT_OPTS=()
apt_private_ready=0
apt_private() {
    if [ "$apt_private_ready" -eq 0 ]; then
        mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
        local uri
        # The machine's own Debian mirror, from either format of the system's sources.
        uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
        [ -n "$uri" ] || uri="$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)"
        [ -n "$uri" ] || uri="http://deb.debian.org/debian"
        printf 'deb %s trixie main\ndeb-src %s trixie main\n' "$uri" "$uri" >"$APT_DIR/sources.list"
        APT_OPTS=(-o "Dir::Etc::sourcelist=$APT_DIR/sources.list" -o "Dir::Etc::sourceparts=/dev/null"
                  -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
                  -o "APT::Sandbox::User=root")
        log "updating the private Debian 13 package lists"
        apt-get "${APT_OPTS[@]}" -q update
        apt_private_ready=1
    fi
}

# ---------------------------------------------------------------- pybind11 headers and pytest (Debian 13)
TRIXIE_PACKAGES=(pybind11-dev python3-pytest python3-pluggy python3-iniconfig python3-packaging
                 python3-exceptiongroup python3-tomli)
PREFIX="$CACHE/trixie"
STAMP="$PREFIX/.stamp-$(printf '%s\n' "${TRIXIE_PACKAGES[@]}" | md5sum | cut -c1-12)"
if [ -f "$STAMP" ] && [ -f "$PREFIX/usr/include/pybind11/pybind11.h" ]; then
    log "pybind11 and pytest present in $PREFIX"
else
    apt_private
    debs="$CACHE/debs"
    rm -rf "$debs" "$PREFIX"
    mkdir -p "$debs" "$PREFIX"
    log "downloading ${TRIXIE_PACKAGES[*]}"
    (cd "$debs" && apt-get "${APT_OPTS[@]}" -q download "${TRIXIE_PACKAGES[@]}")
    for deb in "$debs"/*.deb; do
        if [ "$(dpkg-deb -f "$deb" Architecture)" = all ]; then
            dpkg -x "$deb" "$PREFIX"
            continue
        fi
        # Some pure-Python packages ship optional compiled accelerators built for Debian 13's own
        # interpreter (tomli, for example). The interpreters here cannot use them and no Debian 13 binary
        # may run on this system, so only the Python sources are kept.
        part="$debs/part"
        rm -rf "$part" && mkdir -p "$part"
        dpkg -x "$deb" "$part"
        find "$part" -type f -print0 | while IFS= read -r -d '' f; do
            if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then rm -f "$f"; fi
        done
        log "took $(basename "$deb") without its compiled modules"
        cp -a "$part/." "$PREFIX/"
    done
    rm -rf "$debs"
    touch "$STAMP"
fi

# ---------------------------------------------------------------- HiGHS (Debian 13 source, static, PIC)
HIGHS_PREFIX="$CACHE/highs"
if [ -f "$HIGHS_PREFIX/lib/libhighs.a" ] && [ -f "$HIGHS_PREFIX/include/highs/Highs.h" ]; then
    log "HiGHS present in $HIGHS_PREFIX"
else
    apt_private
    src="$CACHE/src/highs"
    rm -rf "$src" "$HIGHS_PREFIX"
    mkdir -p "$src"
    log "downloading the HiGHS source"
    # The archive may lack the .dsc and .debian.tar.xz of this source (apt then reports 404 and fails);
    # the upstream tarball alone is complete, so only its presence counts.
    (cd "$src" && apt-get "${APT_OPTS[@]}" -q source --download-only highs) >"$CACHE/highs-download.log" 2>&1 || true
    tarball="$(find "$src" -maxdepth 1 -name 'highs_*.orig.tar.*' | head -n 1)"
    if [ -z "$tarball" ]; then
        cat "$CACHE/highs-download.log" >&2
        echo "setup.sh: could not download the HiGHS source" >&2
        exit 1
    fi
    tar -xf "$tarball" -C "$src"
    srcdir="$(find "$src" -mindepth 1 -maxdepth 1 -type d -iname 'highs*' | head -n 1)"
    log "building HiGHS from $(basename "$tarball")"
    cmake -S "$srcdir" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
          -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF -DFAST_BUILD=ON \
          -DCMAKE_INSTALL_PREFIX="$HIGHS_PREFIX" >"$src/configure.log" 2>&1 \
        || { tail -n 50 "$src/configure.log" >&2; exit 1; }
    cmake --build "$src/build" -j "$JOBS" >"$src/build.log" 2>&1 || { tail -n 50 "$src/build.log" >&2; exit 1; }
    cmake --install "$src/build" >"$src/install.log" 2>&1 || { tail -n 50 "$src/install.log" >&2; exit 1; }
    rm -rf "$src" "$CACHE/highs-download.log"
fi

# The cache is complete; builds of different checkouts need not wait for each other.
flock -u 9
exec 9>&-

# ---------------------------------------------------------------- the project
if [ "$DO_BUILD" -eq 1 ]; then
    log "configuring and building in $BUILD_DIR"
    generator=(-G Ninja)
    # A build folder keeps the generator it was first configured with.
    [ -f "$BUILD_DIR/CMakeCache.txt" ] && generator=()
    cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKALNEVORA_CACHE="$CACHE"
    cmake --build "$BUILD_DIR" -j "$JOBS"
    log "packing one wheel per built interpreter into dist/"
    KALNEVORA_BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/make-wheels.sh"
fi
log "done"
