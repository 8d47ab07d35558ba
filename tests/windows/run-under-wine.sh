#!/usr/bin/env bash
# The Windows deliverable under Wine. First the DLL itself: it exports GetPluginFactory, InitDll
# and ExitDll and imports only system DLLs. Then a fresh 64-bit Wine prefix, where the JIT smoke
# program (velmora-jit-smoke.exe beside the host) must pass its checks and print what the host
# build's Linux one prints. Then the demo samples installed for the prefix ("LinkWindows"), and
# the demo piece (scripts/demo-piece.txt, as scripts/demo.sh writes it) played through the
# plug-in by velmora-winhost into a WAV. Fails unless the host loads the bundle, reports
# "Velmora x64" with two outputs, renders sound without a non-finite sample and gets the state
# chunk back unchanged. Every Windows program ends within VELMORA_WINE_TIMEOUT seconds (default
# 300) or fails the run. When the host build holds the Linux plug-in too, the same piece rendered
# through it must match the Windows render.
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

x86_64-w64-mingw32-objdump -p "$dll" > "$work/dll.txt"
for entry in GetPluginFactory InitDll ExitDll; do
    grep -Eq "^[[:space:]]+\[ *[0-9]+\] $entry\$" "$work/dll.txt" || { echo "run-under-wine: the DLL does not export $entry" >&2; exit 1; }
done
# Nothing else: the static libraries inside (asmjit, zstd, pugixml, the codecs) stay private.
exported="$(awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && /^[[:space:]]+\[ *[0-9]+\]/ { print $NF; next } table { exit }' "$work/dll.txt" | sort | tr '\n' ' ')"
[ "$exported" = "ExitDll GetPluginFactory InitDll " ] || { echo "run-under-wine: the DLL exports more than its three entries: $exported" >&2; exit 1; }
system_dlls=" advapi32 comdlg32 dbghelp dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32 opengl32 rpcrt4 shell32 shlwapi user32 version wininet winmm ws2_32 wsock32 "
for imported in $(awk '/DLL Name:/ { print tolower($3) }' "$work/dll.txt" | sed 's/\.dll$//'); do
    case "$system_dlls" in
        *" $imported "*) ;;
        *) echo "run-under-wine: the DLL imports $imported.dll, which is not a system DLL" >&2; exit 1 ;;
    esac
done
echo "run-under-wine: exports GetPluginFactory, InitDll, ExitDll; imports $(awk '/DLL Name:/ { print $3 }' "$work/dll.txt" | sort -f | tr '\n' ' ')"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: the host needs neither. No debugger either: a program that
# crashes ends with an error instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe="

# Wine opens windows (the toolkit's message window among them), so it runs under Xvfb, with the
# wineserver started there too.
in_display() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# No Windows program may hold the run: each one under Wine ends within this many seconds.
export VELMORA_WINE_TIMEOUT="${VELMORA_WINE_TIMEOUT:-300}"

in_display bash -c 'timeout -k 10 "$VELMORA_WINE_TIMEOUT" wineboot -i > /dev/null 2>&1; timeout "$VELMORA_WINE_TIMEOUT" wineserver -w || wineserver -k'

# The comparison itself first: it must fail for a program that differs, prints nothing, fails,
# crashes, hangs or is missing (a few small fixture programs).
in_display "$root/tests/windows/check-wine-stage.sh" "$work/stage-check"

# The JIT smoke program beside the host: its own checks under Wine, then its output against the
# Linux build's, line by line (the same source compiled for both; the results must not depend
# on the calling convention).
in_display "$root/tests/windows/compare-under-wine.sh" "$(dirname "$host")/velmora-jit-smoke.exe" \
    "$host_build/tests/windows/velmora-jit-smoke" "$work" "JIT smoke program"
echo "run-under-wine: the JIT smoke program gives the Linux results ($(grep -c ' = ' "$work/JIT smoke program.txt") of them)"

VELMORA_DEMO_WINEPREFIX="$WINEPREFIX" "$root/scripts/install-demo-samples.sh" "$host_build"

read -r -a notes <<< "$(grep -v '^#' "$root/scripts/demo-piece.txt" | tr '\n' ' ')"
"$host_build/tests/host/velmora-vsthost" make-midi "$work/demo.mid" --tempo 100 "${notes[@]}" > /dev/null

status=0
in_display bash -c 'timeout -k 10 "$VELMORA_WINE_TIMEOUT" wine "$1" "$(winepath -w "$2")" "$(winepath -w "$3")" "$(winepath -w "$4")" --tail 3 --block 512; status=$?; timeout "$VELMORA_WINE_TIMEOUT" wineserver -w || wineserver -k; exit $status' \
    run "$host" "$dll" "$work/demo.mid" "$work/demo.wav" | tr -d '\r' | tee "$work/host.txt" || status=$?

# The same piece through the Linux plug-in, when built: the two deliverables play alike (the
# toolchains' maths may differ in the last bits, so the difference only has to be inaudible).
linux_plugin="$host_build/plugins/vst/Velmora.so"
if [ "$status" = 0 ] && [ -f "$linux_plugin" ]; then
    mkdir -p "$work/home"
    HOME="$work/home" VELMORA_DEMO_CACHE="${VELMORA_DEMO_CACHE:-$host_build/demo-samples}" \
        "$root/scripts/install-demo-samples.sh" "$host_build" > /dev/null
    HOME="$work/home" "$host_build/tests/host/velmora-vsthost" render "$linux_plugin" "$work/demo.mid" "$work/linux.wav" \
        --tempo 100 --tail 3 --block 512 > /dev/null
    if cmp -s "$work/linux.wav" "$work/demo.wav"; then
        echo "run-under-wine: the Windows render is byte-identical to the Linux one"
    else
        difference="$(sox -m -v 1 "$work/linux.wav" -v -1 "$work/demo.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')"
        echo "run-under-wine: largest difference from the Linux render: $difference"
        awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.001) }' || { echo "run-under-wine: the Windows render differs from the Linux one" >&2; status=1; }
    fi
fi

grep -qx "name: Velmora x64" "$work/host.txt" || { echo "run-under-wine: the plug-in did not report the name \"Velmora x64\"" >&2; status=1; }
grep -qx "outputs: 2" "$work/host.txt" || { echo "run-under-wine: the plug-in did not report two outputs" >&2; status=1; }
[ "$status" = 0 ] && echo "run-under-wine: passed ($work/demo.wav)"
exit "$status"
