#!/usr/bin/env bash
# The comparison under Wine must fail for every way a Windows program can go wrong: fixture
# programs (wine-stage/Fixture.c) printing other lines, nothing, failing, crashing and hanging
# each make compare-under-wine.sh fail, with the hang cut off at a short bound; the one that
# prints the Linux lines passes. Runs in the booted prefix WINEPREFIX names.
#   tests/windows/check-wine-stage.sh <work folder>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$1"
mkdir -p "$work"

printf '#!/bin/sh\necho "a = 1"\n' > "$work/linux-fixture"
chmod +x "$work/linux-fixture"

failures=0
for fixture in "0 passes" "1 differs" "2 silent" "3 fails" "4 crashes" "5 hangs" "6 missing"; do
    read -r number name <<< "$fixture"
    exe="$work/$name.exe"
    [ "$name" = missing ] || x86_64-w64-mingw32-gcc -O1 -DFIXTURE="$number" -o "$exe" "$here/wine-stage/Fixture.c"
    status=0
    VELMORA_WINE_TIMEOUT=5 "$here/compare-under-wine.sh" "$exe" "$work/linux-fixture" "$work" "$name" > "$work/$name.log" 2>&1 || status=$?
    if { [ "$name" = passes ] && [ "$status" != 0 ]; } || { [ "$name" != passes ] && [ "$status" = 0 ]; }; then
        echo "check-wine-stage: the program that $name gave exit code $status:" >&2
        cat "$work/$name.log" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || exit 1
echo "check-wine-stage: a program that differs, prints nothing, fails, crashes, hangs or is missing fails the comparison"
