#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine, builds the Velmora VST2 plug-in and plays the
# embedded instrument through the real plug-in binary in the test host, into a WAV:
#   scripts/demo.sh [output folder]          (default: demo-output/)
# Prints where the WAV is with its peak and RMS, and draws its waveform and spectrogram into a
# PNG next to it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/demo-output}" && cd "${1:-$root/demo-output}" && pwd)"
jobs="${VELMORA_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j "$jobs" --target Velmora_VST2 velmora_vsthost

plugin="$root/build/plugins/vst/Velmora.so"
host="$root/build/tests/host/velmora-vsthost"

# A short piece at 100 bpm: chords, a melody over them, and a sustained ending.
# note:startBeat:lengthBeats:velocity
notes=(
    48:0:4:80 55:0:4:70 64:0:4:75
    53:4:4:80 57:4:4:70 65:4:4:75
    48:8:8:85 55:8:8:75 64:8:8:80 67:8:8:70
    72:0:1:100 74:1:1:90 76:2:2:105 77:4:1:95 76:5:1:90 74:6:2:100 72:8:6:110
)
"$host" make-midi "$out/demo.mid" --tempo 100 "${notes[@]}" > /dev/null
"$host" render "$plugin" "$out/demo.mid" "$out/demo.wav" --tempo 100 --tail 2 --block 512

if command -v sox > /dev/null; then
    sox "$out/demo.wav" -n remix - spectrogram -x 1200 -y 400 -t "Velmora demo" -o "$out/demo.png"
    echo "picture: $out/demo.png"
fi
echo "wav: $out/demo.wav"
