#!/usr/bin/env bash
# Builds kalnevora and runs every test: the C++ tests through ctest, then the Python tests once for every
# interpreter that a module was built for. Exits non-zero when any run fails.
#
#   bash scripts/test.sh              setup (fast once cached), build, all tests
#   bash scripts/test.sh --sanitize   the same, plus the C++ tests built with ASan and UBSan in build-asan/
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
CACHE="${KALNEVORA_CACHE:-$HOME/.cache/kalnevora}"
BUILD_DIR="${KALNEVORA_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 4)"

SANITIZE=0
for arg in "$@"; do
    case "$arg" in
        --sanitize) SANITIZE=1 ;;
        -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
        *) echo "test.sh: unknown argument '$arg'" >&2; exit 2 ;;
    esac
done

header() { printf '\n==================== %s ====================\n' "$*"; }

header "setup and build"
bash "$ROOT/scripts/setup.sh"

failed=()
summary=()

header "C++ tests (ctest)"
if (cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS"); then
    summary+=("C++ tests: passed")
else
    summary+=("C++ tests: FAILED"); failed+=("ctest")
fi

if [ "$SANITIZE" -eq 1 ]; then
    header "C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
    asan_dir="$ROOT/build-asan"
    generator=(-G Ninja)
    [ -f "$asan_dir/CMakeCache.txt" ] && generator=()
    if cmake -S "$ROOT" -B "$asan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DKALNEVORA_CACHE="$CACHE" -DKALNEVORA_SANITIZE=ON \
       && cmake --build "$asan_dir" -j "$JOBS" \
       && (cd "$asan_dir" && ctest --output-on-failure -j "$JOBS"); then
        summary+=("C++ tests (sanitizers): passed")
    else
        summary+=("C++ tests (sanitizers): FAILED"); failed+=("ctest with sanitizers")
    fi
fi

# pytest and its helpers come from the cache; nothing is installed into the interpreters.
PYTEST_PATH="$CACHE/trixie/usr/lib/python3/dist-packages"
MANIFEST="$BUILD_DIR/python-interpreters.txt"
modules=0
for module in "$BUILD_DIR"/lib/kalnevora*.so; do
    [ -e "$module" ] || continue
    name="$(basename "$module")"
    python="$(awk -F'\t' -v name="$name" '$1 == name { print $2 }' "$MANIFEST" 2>/dev/null || true)"
    if [ -z "$python" ]; then
        echo "warning: $name has no interpreter in this build's configuration (a leftover?); not tested" >&2
        continue
    fi
    modules=$((modules + 1))
    version="$("$python" -c 'import sys; print(sys.version.split()[0])')"
    header "Python $version tests ($name)"
    rc=0
    PYTHONPATH="$BUILD_DIR/lib:$PYTEST_PATH" PYTHONDONTWRITEBYTECODE=1 \
        "$python" -m pytest -p no:cacheprovider --rootdir "$ROOT" -q "$ROOT/tests/python" </dev/null || rc=$?
    # 5: no tests collected, which is no failure.
    if [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ]; then
        summary+=("Python $version: passed")
    else
        summary+=("Python $version: FAILED (pytest exit code $rc)"); failed+=("Python $version")
    fi
done
if [ "$modules" -eq 0 ]; then
    summary+=("Python: no module was built"); failed+=("Python modules")
fi

header "summary"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all test runs passed"
