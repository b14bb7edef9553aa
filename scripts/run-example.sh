#!/usr/bin/env bash
# Runs an example against the built module:
#
#   bash scripts/run-example.sh [examples/FILE.py [ARGS...]]
#
# Without an argument it runs examples/hello.py, examples/first_model.py and examples/portfolio_cvar.py.
#
# The interpreter is the first `python3` on PATH when a module was built for its version, otherwise the
# newest one that a module was built for. Run scripts/setup.sh first.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${KALNEVORA_BUILD_DIR:-$ROOT/build}"
MANIFEST="$BUILD_DIR/python-interpreters.txt"

if [ "$#" -gt 0 ]; then
    scripts=("$1")
    shift
else
    scripts=("$ROOT/examples/hello.py" "$ROOT/examples/first_model.py" "$ROOT/examples/portfolio_cvar.py")
fi

if [ ! -s "$MANIFEST" ]; then
    echo "run-example.sh: no module has been built; run 'bash scripts/setup.sh' first" >&2
    exit 1
fi

python=""
if command -v python3 >/dev/null 2>&1; then
    suffix="$(python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))' 2>/dev/null || true)"
    if [ -n "$suffix" ] && [ -e "$BUILD_DIR/lib/kalnevora$suffix" ]; then
        python="$(command -v python3)"
    fi
fi
if [ -z "$python" ]; then
    python="$(sort "$MANIFEST" | tail -n 1 | cut -f2)"
fi

for script in "${scripts[@]}"; do
    PYTHONPATH="$BUILD_DIR/lib${PYTHONPATH:+:$PYTHONPATH}" "$python" "$script" "$@"
done
