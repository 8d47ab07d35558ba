#!/usr/bin/env bash
# Trains the zstd dictionaries that the plug-in compiles in (data/dictionaries/*.dict).
# scripts/dictionaries/make_samples.py generates the training corpus (from fixed seeds, so the
# same dictionaries come out every time); each sample is turned into the binary value-tree form
# the engine compresses, then `zstd --train` makes the dictionary.
#
# Run it after changing the generator and commit the new dictionaries. Data compressed with an
# old dictionary only expands with that dictionary: the embedded instrument data is compressed
# again by the next build, but frames written elsewhere with an old dictionary no longer expand.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/data/dictionaries"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$root/scripts/dictionaries/make_samples.py" "$work/samples"

# kind, maximum dictionary size, dictionary id (fixed, so frames name the dictionary they need).
# A dictionary whose contents change gets a new id: a frame of the old one then fails as a
# mismatch instead of expanding into other bytes (the frames carry no checksum).
kinds=(
    "preset 8192 1448232961"
    "javascript 2048 1448232962"
    "userpreset 112642 1448232965"
    "samplemap 112642 1448232966"
)

for entry in "${kinds[@]}"; do
    read -r kind maxdict id <<< "$entry"
    mkdir -p "$work/$kind"
    for xml in "$work/samples/$kind"/*.xml; do
        python3 "$root/scripts/dictionaries/value_tree_binary.py" "$xml" "$work/$kind/$(basename "$xml" .xml).bin"
    done
    zstd -q -f --train -19 --maxdict="$maxdict" --dictID="$id" "$work/$kind"/*.bin -o "$out/$kind.dict"
    echo "$kind.dict: $(stat -c %s "$out/$kind.dict") bytes from $(cat "$work/$kind"/*.bin | wc -c) bytes of samples"
done
