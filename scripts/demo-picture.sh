#!/usr/bin/env bash
# Draws a WAV's waveform (both channels, min and max per pixel column) above its spectrogram
# into one PNG, with sox and gnuplot:
#   scripts/demo-picture.sh <input.wav> <output.png> [title]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 <input.wav> <output.png> [title]" >&2
    exit 2
fi

input="$1"
output="$2"
title="${3:-$(basename "$input")}"
width=1200

for tool in sox gnuplot awk; do
    if ! command -v "$tool" > /dev/null; then
        echo "demo-picture: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The spectrogram of the mono sum, without sox's own axes: gnuplot draws the frame.
sox -V1 "$input" -n remix - spectrogram -x "$width" -y 360 -r -o "$work/spectrogram.png"

# The waveform: min and max of each channel per pixel column.
seconds="$(soxi -V1 -D "$input")"
nyquist_khz="$(awk -v r="$(soxi -V1 -r "$input")" 'BEGIN { print r / 2000 }')"
sox -V1 "$input" -t dat - | awk -v width="$width" -v seconds="$seconds" '
    /^;/ { next }
    {
        col = int ($1 / seconds * width)
        if (col >= width) col = width - 1
        if (!(col in seen)) { seen[col] = 1; lmin[col] = lmax[col] = $2; rmin[col] = rmax[col] = $3 }
        if ($2 < lmin[col]) lmin[col] = $2
        if ($2 > lmax[col]) lmax[col] = $2
        if ($3 < rmin[col]) rmin[col] = $3
        if ($3 > rmax[col]) rmax[col] = $3
    }
    END {
        for (c = 0; c < width; ++c)
            if (c in seen)
                printf "%.6f %.6f %.6f %.6f %.6f\n", (c + 0.5) / width * seconds, lmin[c], lmax[c], rmin[c], rmax[c]
    }' > "$work/waveform.dat"

gnuplot <<EOF
set terminal png size $width,760 font ",10"
set output "$output"
set multiplot layout 2,1 title "$title"
set lmargin 8
set rmargin 2
set xrange [0:$seconds]
set yrange [-1:1]
set ylabel "level"
set key top right
plot "$work/waveform.dat" using 1:2:3 with filledcurves lc rgb "#3060c0" title "left", \
     "" using 1:4:5 with filledcurves lc rgb "#c06030" fs transparent solid 0.5 title "right"
set xlabel "seconds"
set ylabel "kHz"
unset key
set yrange [0:$nyquist_khz]
plot "$work/spectrogram.png" binary filetype=png dx=$seconds/$width dy=$nyquist_khz/360.0 with rgbimage
unset multiplot
EOF
