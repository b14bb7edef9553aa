#!/bin/sh
# Aggregation program of a parallel kalnevora search.
#
#   nevoraagg.sh <search directory> <in.file> <n> <seconds>
#
# Search process 1 starts it at the start of every run and kills it at the
# run's finish. While it runs it gathers the one-record out-files of all
# processes (out_<processID>.file, (n + 3) doubles each) into the in-file,
# from which every process imports better solutions. The in-file is built in a
# new temporary file of its own beside its final name (never one that someone
# placed there) and renamed over it, so a reader sees one complete version.
# <seconds> is the run's budget; the loop does not depend on it, it ends when
# the search process that started it is gone.
set -u

if [ "$#" -ne 4 ]; then
    echo "usage: nevoraagg.sh <search directory> <in.file> <n> <seconds>" >&2
    exit 2
fi
dir=$1
in=$2
n=$3
case "$n" in
    ''|*[!0-9]*) echo "nevoraagg.sh: <n> must be a non-negative integer, not '$n'" >&2; exit 2 ;;
esac
record=$(( (n + 3) * 8 ))
parent=$PPID
next=
trap 'rm -f -- "$next"; exit 0' TERM INT HUP

while kill -0 "$parent" 2>/dev/null; do
    if [ -d "$dir" ]; then
        next=$(mktemp -- "$(dirname -- "$in")/.in.file.tmp.XXXXXXXX") || exit 1
        for out in "$dir"/out_*.file; do
            # An out-file of another record length belongs to another model.
            [ -f "$out" ] && [ ! -L "$out" ] && [ "$(wc -c < "$out")" -eq "$record" ] && cat -- "$out" >> "$next"
        done
        chmod 644 -- "$next"
        mv -f -- "$next" "$in"
        next=
    fi
    sleep 0.2
done
