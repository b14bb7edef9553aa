#!/usr/bin/env bash
# Packs every module of a build into a wheel in dist/, one per interpreter, each with the interpreter it was
# built for (build/python-interpreters.txt names it):
#
#   bash scripts/make-wheels.sh            wheels of build/ into dist/
#
# KALNEVORA_BUILD_DIR and KALNEVORA_DIST_DIR choose other folders. Install one with
#   python3.12 -m venv venv && venv/bin/pip install --no-index dist/kalnevora-*-cp312-*.whl
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${KALNEVORA_BUILD_DIR:-$ROOT/build}"
DIST_DIR="${KALNEVORA_DIST_DIR:-$ROOT/dist}"
MANIFEST="$BUILD_DIR/python-interpreters.txt"

if [ ! -s "$MANIFEST" ]; then
    echo "make-wheels.sh: no module has been built in $BUILD_DIR; run 'bash scripts/setup.sh' first" >&2
    exit 1
fi
mkdir -p "$DIST_DIR"
while IFS=$'\t' read -r name python; do
    [ -n "$name" ] || continue
    module="$BUILD_DIR/lib/$name"
    [ -e "$module" ] || { echo "make-wheels.sh: $module is missing" >&2; exit 1; }
    tag="$(printf '%s' "$name" | sed -n 's/^kalnevora\.cpython-\(3[0-9]*\)-.*/cp\1/p')"
    # One wheel per interpreter: an older version's wheel of the same tag goes.
    find "$DIST_DIR" -maxdepth 1 -type f -name "kalnevora-*-$tag-$tag-linux_x86_64.whl" -delete
    "$python" "$ROOT/scripts/make_wheel.py" "$module" "$DIST_DIR"
done < "$MANIFEST"
