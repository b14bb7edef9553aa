#!/usr/bin/env bash
# Builds kalnevora and runs every test: the C++ tests through ctest, then the Python tests once for every
# interpreter that a module was built for. Exits non-zero when any run fails.
#
#   bash scripts/test.sh              setup (fast once cached), build, all tests
#   bash scripts/test.sh --sanitize   the same, plus the C++ tests and the Python module of one interpreter
#                                     built with ASan and UBSan in build-asan/: the C++ tests, the searches
#                                     on several threads at once, the other Python tests and a fuzz run of
#                                     KALNEVORA_FUZZ_MINUTES minutes (default 5)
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
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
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

# pytest and its helpers come from the cache; nothing is installed into the interpreters.
PYTEST_PATH="$CACHE/trixie/usr/lib/python3/dist-packages"

if [ "$SANITIZE" -eq 1 ]; then
    header "C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
    asan_dir="$ROOT/build-asan"
    generator=(-G Ninja)
    [ -f "$asan_dir/CMakeCache.txt" ] && generator=()
    built=0
    if cmake -S "$ROOT" -B "$asan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DKALNEVORA_CACHE="$CACHE" -DKALNEVORA_SANITIZE=ON \
       && cmake --build "$asan_dir" -j "$JOBS"; then
        built=1
    fi
    if [ "$built" -eq 1 ] && (cd "$asan_dir" && ctest --output-on-failure -j "$JOBS"); then
        summary+=("C++ tests (sanitizers): passed")
    else
        summary+=("C++ tests (sanitizers): FAILED"); failed+=("ctest with sanitizers")
    fi

    # The sanitized module runs in an interpreter that is not: the sanitizers' runtimes must be loaded
    # first. Leaks are not looked for (the interpreter keeps much of its memory to the end).
    asan_module="$(awk -F'\t' 'NR == 1 { print $1 }' "$asan_dir/python-interpreters.txt" 2>/dev/null || true)"
    asan_python="$(awk -F'\t' 'NR == 1 { print $2 }' "$asan_dir/python-interpreters.txt" 2>/dev/null || true)"
    if [ "$built" -eq 1 ] && [ -n "$asan_python" ] && [ -e "$asan_dir/lib/$asan_module" ]; then
        compiler="$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' "$asan_dir/CMakeCache.txt")"
        runtimes="$("${compiler:-g++}" -print-file-name=libasan.so):$("${compiler:-g++}" -print-file-name=libubsan.so)"
        sanitized=(env LD_PRELOAD="$runtimes" ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
                   PYTHONPATH="$asan_dir/lib:$PYTEST_PATH" PYTHONDONTWRITEBYTECODE=1)

        # Threads that search environments of their own take turns in the module: what goes wrong between
        # them (a stream buffer of a call that ended, a draw from another thread's sequence) may show only
        # to the sanitizers, so they run on their own and are reported apart.
        threads_test="$ROOT/tests/python/test_threads.py"
        header "Searches on several threads with AddressSanitizer and UndefinedBehaviorSanitizer ($asan_module)"
        if "${sanitized[@]}" "$asan_python" -m pytest -p no:cacheprovider --rootdir "$ROOT" -q "$threads_test" \
               </dev/null; then
            summary+=("threads (sanitizers): passed")
        else
            summary+=("threads (sanitizers): FAILED"); failed+=("threads with sanitizers")
        fi

        header "Python tests with AddressSanitizer and UndefinedBehaviorSanitizer ($asan_module)"
        if "${sanitized[@]}" "$asan_python" -m pytest -p no:cacheprovider --rootdir "$ROOT" -q "$ROOT/tests/python" \
               --ignore "$threads_test" </dev/null; then
            summary+=("Python tests (sanitizers): passed")
        else
            summary+=("Python tests (sanitizers): FAILED"); failed+=("Python tests with sanitizers")
        fi

        minutes="${KALNEVORA_FUZZ_MINUTES:-5}"
        header "Fuzz run of $minutes minutes with AddressSanitizer and UndefinedBehaviorSanitizer"
        # The sanitizers make every call several times slower: a call counts as a hang after two minutes
        # of processor time here (ten seconds without them), a batch after ten.
        if "${sanitized[@]}" "$asan_python" "$ROOT/tests/fuzz/fuzz_api.py" --calls 10000000 --minutes "$minutes" \
               --call-seconds 120 --seconds 600 </dev/null; then
            summary+=("fuzz run (sanitizers): passed")
        else
            summary+=("fuzz run (sanitizers): FAILED"); failed+=("fuzz run with sanitizers")
        fi
    else
        summary+=("Python module (sanitizers): not built"); failed+=("Python module with sanitizers")
    fi
fi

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
