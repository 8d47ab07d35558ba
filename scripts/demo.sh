#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine, builds the Velmora VST2 plug-in, installs the
# demo instrument's samples for the current user and plays the embedded instrument through the
# real plug-in binary in the test host, into a WAV:
#   scripts/demo.sh [output folder]          (default: demo-output/)
# VELMORA_BUILD_DIR names another build folder (default: build/).
# Prints where the WAV is with its peak and RMS, and draws its waveform and spectrogram into a
# PNG next to it; the plug-in's editor, opened by the host on a virtual display, goes into
# editor.png beside it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/demo-output}" && cd "${1:-$root/demo-output}" && pwd)"
jobs="${VELMORA_JOBS:-$(nproc)}"
build="${VELMORA_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$jobs" --target Velmora_VST2 velmora_vsthost velmora_demo_samples

plugin="$build/plugins/vst/Velmora.so"
host="$build/tests/host/velmora-vsthost"

# The samples go where the plug-in looks for them (~/.config/Quarnwell/Velmora).
"$root/scripts/install-demo-samples.sh" "$build"

# A short piece at 100 bpm: chords, a melody over them, and a sustained ending.
read -r -a notes <<< "$(grep -v '^#' "$root/scripts/demo-piece.txt" | tr '\n' ' ')"
"$host" make-midi "$out/demo.mid" --tempo 100 "${notes[@]}" > /dev/null

start=$(date +%s.%N)
"$host" render "$plugin" "$out/demo.mid" "$out/demo.wav" --tempo 100 --tail 3 --block 512 | tee "$out/render.txt"
end=$(date +%s.%N)
awk -v start="$start" -v end="$end" '/^rendered/ { gsub (/[()]/, "", $4); printf "render: %.1f s of audio in %.2f s (%.0fx real time, plug-in load included)\n", $4, end - start, $4 / (end - start) }' "$out/render.txt"
rm -f "$out/render.txt"

"$root/scripts/demo-picture.sh" "$out/demo.wav" "$out/demo.png" "Velmora demo"
echo "picture: $out/demo.png"

xvfb-run -a "$host" editor "$plugin" "$out/editor.png" > /dev/null
echo "editor: $out/editor.png"
echo "wav: $out/demo.wav"
