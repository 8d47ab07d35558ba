#!/usr/bin/env bash
# Trains the zstd dictionaries that the plug-in compiles in (data/dictionaries/*.dict) from the
# training samples in data/dictionaries/samples/<kind>/*.xml. Each sample is turned into the
# binary value-tree form the engine compresses, then `zstd --train` makes the dictionary.
#
# Run it after changing the samples (scripts/dictionaries/make_samples.py writes them) and commit
# the new dictionaries. Data compressed with an old dictionary only expands with that dictionary,
# so the embedded instrument data must be compressed again afterwards.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
samples="$root/data/dictionaries/samples"
out="$root/data/dictionaries"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# kind, maximum dictionary size, dictionary id (fixed, so frames name the dictionary they need)
kinds=(
    "preset 8192 1448232961"
    "javascript 2048 1448232962"
    "userpreset 4096 1448232963"
    "samplemap 8192 1448232964"
)

for entry in "${kinds[@]}"; do
    read -r kind maxdict id <<< "$entry"
    mkdir -p "$work/$kind"
    for xml in "$samples/$kind"/*.xml; do
        python3 "$root/scripts/dictionaries/value_tree_binary.py" "$xml" "$work/$kind/$(basename "$xml" .xml).bin"
    done
    zstd -q -f --train -19 --maxdict="$maxdict" --dictID="$id" "$work/$kind"/*.bin -o "$out/$kind.dict"
    echo "$kind.dict: $(stat -c %s "$out/$kind.dict") bytes from $(cat "$work/$kind"/*.bin | wc -c) bytes of samples"
done
