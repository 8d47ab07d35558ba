#!/usr/bin/env bash
# The Windows deliverable under Wine: a fresh 64-bit Wine prefix with the demo samples installed
# for it ("LinkWindows"), the demo piece (scripts/demo-piece.txt, as scripts/demo.sh writes it)
# played through the plug-in by velmora-winhost into a WAV. Fails unless the host loads the
# bundle, reports "Velmora x64" with two outputs, renders sound without a non-finite sample and
# gets the state chunk back unchanged.
#   tests/windows/run-under-wine.sh <bundle> <velmora-winhost.exe> <host build folder> <work folder>
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bundle="$1"
host="$2"
host_build="$3"
work="$4"
dll="$bundle/Contents/x86_64-win/$(basename "$bundle")"

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
host_build="$(cd "$host_build" && pwd)"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: the host needs neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="

# Wine opens windows (the toolkit's message window among them), so it runs under Xvfb, with the
# wineserver started there too.
in_display() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

in_display bash -c 'wineboot -i > /dev/null 2>&1; wineserver -w'

VELMORA_DEMO_WINEPREFIX="$WINEPREFIX" "$root/scripts/install-demo-samples.sh" "$host_build"

read -r -a notes <<< "$(grep -v '^#' "$root/scripts/demo-piece.txt" | tr '\n' ' ')"
"$host_build/tests/host/velmora-vsthost" make-midi "$work/demo.mid" --tempo 100 "${notes[@]}" > /dev/null

status=0
in_display bash -c 'wine "$1" "$(winepath -w "$2")" "$(winepath -w "$3")" "$(winepath -w "$4")" --tail 3 --block 512; status=$?; wineserver -w; exit $status' \
    run "$host" "$dll" "$work/demo.mid" "$work/demo.wav" | tr -d '\r' | tee "$work/host.txt" || status=$?

grep -qx "name: Velmora x64" "$work/host.txt" || { echo "run-under-wine: the plug-in did not report the name \"Velmora x64\"" >&2; status=1; }
grep -qx "outputs: 2" "$work/host.txt" || { echo "run-under-wine: the plug-in did not report two outputs" >&2; status=1; }
[ "$status" = 0 ] && echo "run-under-wine: passed ($work/demo.wav)"
exit "$status"
