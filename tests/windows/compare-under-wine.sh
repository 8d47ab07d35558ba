#!/usr/bin/env bash
# Runs a Windows program under Wine (the booted prefix WINEPREFIX names) and compares what it
# prints with what its Linux build prints. Fails when the program is missing, fails or crashes,
# prints nothing, prints other lines, or runs longer than VELMORA_WINE_TIMEOUT seconds (default
# 300): a program that hangs must not hold the run.
#   tests/windows/compare-under-wine.sh <program.exe> <Linux program> <work folder> <name>
set -euo pipefail

exe="$1"
linux="$2"
work="$3"
name="$4"
bound="${VELMORA_WINE_TIMEOUT:-300}"

fail() {
    echo "run-under-wine: $*" >&2
    exit 1
}

[ -f "$exe" ] || fail "there is no $exe"
[ -x "$linux" ] || fail "the host build has no $linux to compare with"
"$linux" > "$work/$name-linux.txt" || fail "the Linux $name failed"
[ -s "$work/$name-linux.txt" ] || fail "the Linux $name printed nothing"

status=0
timeout -k 10 "$bound" wine "$exe" > "$work/$name.raw" || status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    wineserver -k || true
    tr -d '\r' < "$work/$name.raw"
    fail "the $name ran longer than $bound s under Wine"
fi
# What the program left running in the prefix ends with it, within the same bound.
timeout "$bound" wineserver -w || wineserver -k || true
tr -d '\r' < "$work/$name.raw" > "$work/$name.txt"
[ "$status" = 0 ] || {
    cat "$work/$name.txt"
    fail "the $name failed under Wine (exit code $status)"
}
[ -s "$work/$name.txt" ] || fail "the $name printed nothing under Wine"
diff -u "$work/$name-linux.txt" "$work/$name.txt" || fail "the $name's Windows results differ from the Linux ones"
