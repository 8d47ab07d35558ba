#!/usr/bin/env bash
# Makes the demo instrument's samples and installs them for the Velmora plug-in of the current
# user ($HOME): the monolith goes into the plug-in's sample folder, "LinkLinux" in the plug-in's
# settings folder points there, and a "GeneralSettings.xml" is written when there is none, so the
# start-up sample check runs and finds the samples.
#   scripts/install-demo-samples.sh [build folder]        (default: build/)
# With VELMORA_DEMO_WINEPREFIX set they are installed for the Windows deliverable inside that Wine
# prefix instead: the same folders under the Windows user's application data, "LinkWindows"
# holding the Windows path of the sample folder.
#
# The samples are piano notes rendered from the General MIDI sound font (fluid-soundfont-gm,
# MIT licence) with fluidsynth, without reverb or chorus, at a fixed rate and length; without
# fluidsynth or the sound font (or with VELMORA_DEMO_RENDERER=synth) they are synthesised.
# The finished monolith is cached (VELMORA_DEMO_CACHE, default ~/.cache/velmora-demo) under a
# key of everything it is made from, so a second install only copies it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/src/velmora_demo_samples"
map="$root/data/instrument/SampleMaps/DemoPiano.xml"
soundfont="/usr/share/sounds/sf2/FluidR3_GM.sf2"
renderer="${VELMORA_DEMO_RENDERER:-auto}"

if [ ! -x "$tool" ]; then
    cmake --build "$build" --target velmora_demo_samples > /dev/null
fi

if [ "$renderer" = auto ]; then
    if command -v fluidsynth > /dev/null && [ -f "$soundfont" ]; then
        renderer=fluidsynth
    else
        renderer=synth
    fi
fi

case "$renderer" in
    fluidsynth) renderer_id="fluidsynth $(fluidsynth --version 2>/dev/null | head -n 1) $(stat -c %s "$soundfont")" ;;
    synth) renderer_id="synth" ;;
    *) echo "install-demo-samples: unknown renderer '$renderer' (fluidsynth or synth)" >&2; exit 2 ;;
esac

key="$({ echo "$renderer_id"; cat "$map" "$root/src/plugin/pack/DemoSampleBuilder.cpp"; } | sha256sum | cut -c 1-16)"
cache="${VELMORA_DEMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-demo}/$key"
monolith="$cache/DemoPiano.ch1"

if [ ! -f "$monolith" ]; then
    echo "install-demo-samples: making the samples ($renderer)"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT

    if [ "$renderer" = fluidsynth ]; then
        "$tool" midi "$map" "$work/takes.mid"
        fluidsynth -q -n -i -R 0 -C 0 -r 44100 -g 2.0 -O s16 -T wav -F "$work/takes.wav" "$soundfont" "$work/takes.mid" > /dev/null
    else
        "$tool" synth "$map" "$work/takes.wav"
    fi

    "$tool" monolith "$map" "$work/takes.wav" "$work/out" > /dev/null
    # Two installs may fill the cache at once: each renames its own complete file into place.
    mkdir -p "$cache"
    mv "$work/out/DemoPiano.ch1" "$monolith.partial.$$"
    mv -f "$monolith.partial.$$" "$monolith"
fi

# Where the plug-in keeps its files: the toolkit's per-user application-data folder on Linux
# (XDG_CONFIG_HOME as ~/.config/user-dirs.dirs sets it when that folder exists, else ~/.config),
# then the maker and the product.
config="$HOME/.config"
if [ -f "$HOME/.config/user-dirs.dirs" ]; then
    line="$(grep -E '^[[:space:]]*XDG_CONFIG_HOME' "$HOME/.config/user-dirs.dirs" | head -n 1 || true)"
    folder="$(printf '%s' "${line#*=}" | sed -e "s|\$HOME|$HOME|" -e 's/^[[:space:]]*"//' -e 's/"[[:space:]]*$//')"
    if [ -n "$line" ] && [ -d "$folder" ]; then
        config="$folder"
    fi
fi
appdata="$config/Quarnwell/Velmora"
link_name=LinkLinux

if [ -n "${VELMORA_DEMO_WINEPREFIX:-}" ]; then
    # The toolkit's application-data folder on Windows: the user's roaming AppData.
    appdata="$VELMORA_DEMO_WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quarnwell/Velmora"
    link_name=LinkWindows
fi
mkdir -p "$appdata"

# An existing link is kept: the user may have put the samples somewhere else.
samples=""
if [ -z "${VELMORA_DEMO_WINEPREFIX:-}" ] && [ -f "$appdata/LinkLinux" ]; then
    samples="$(cat "$appdata/LinkLinux")"
fi
if [ -z "$samples" ] || [ "${samples:0:1}" != "/" ]; then
    samples="$appdata/Samples"
fi
mkdir -p "$samples"

cp "$monolith" "$samples/DemoPiano.ch1.partial.$$"
mv -f "$samples/DemoPiano.ch1.partial.$$" "$samples/DemoPiano.ch1"
if [ -n "${VELMORA_DEMO_WINEPREFIX:-}" ]; then
    printf 'C:\\users\\%s\\AppData\\Roaming\\Quarnwell\\Velmora\\Samples' "$(id -un)" > "$appdata/$link_name"
else
    printf '%s' "$samples" > "$appdata/$link_name"
fi

if [ ! -f "$appdata/GeneralSettings.xml" ]; then
    cat > "$appdata/GeneralSettings.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<GLOBAL_SETTINGS DISK_MODE="0" SCALE_FACTOR="1.0" VOICE_AMOUNT_MULTIPLIER="2" MIDI_CHANNELS="1"
                 SAMPLES_FOUND="0" OPEN_GL="0"/>
EOF
fi

echo "samples: $samples/DemoPiano.ch1 ($(( $(stat -c %s "$samples/DemoPiano.ch1") / 1024 )) kB, $renderer)"
