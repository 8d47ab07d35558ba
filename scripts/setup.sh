#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, on a fresh Debian
# bookworm machine. Runs apt-get update once, and only when something is missing. Packages named
# as arguments are installed too (scripts/build-windows.sh adds its toolchain so).
#   scripts/setup.sh [package...]               everything
#   scripts/setup.sh --main-build [package...]  what the main build and its tests need (the test
#                                               command installs the rest while that build runs)
set -euo pipefail

main_build_only=0
if [ "${1:-}" = "--main-build" ]; then
    main_build_only=1
    shift
fi

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache lld python3 git file xxd clang-format
    # JUCE and the system libraries Debian's JUCE expects
    juce-modules-source
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libfreetype-dev libfontconfig1-dev libgl-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libogg-dev libvorbis-dev
    libcurl4-openssl-dev
    # VST2 headers (a free re-implementation)
    fst-dev
    # engine dependencies
    libzstd-dev zstd libpugixml-dev libasmjit-dev libstk-dev libconcurrentqueue-dev libreaderwriterqueue-dev librlottie-dev
    # the real FFT's faster back end, opened at run time (JUCE's FFT stands in without it)
    libfftw3-single3
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth sox libxml2-utils midicsv jq
    # independent readers the tests check our files against (MIDI files, the cipher)
    python3-mido python3-cryptography
    # the script interpreter's benchmark runs beside Duktape and Lua
    duktape-dev liblua5.4-dev
    # the markdown parser's benchmark runs beside md4c
    libmd4c-dev
    # the JIT language's compile benchmark runs beside libtcc
    libtcc-dev
    # third-party VST2 plug-ins that prove the test host
    dpf-plugins-vst
    # the demo: its samples rendered from the General MIDI sound font (MIT licence)
    fluidsynth fluid-soundfont-gm
)
if [ "$main_build_only" = 0 ]; then
    packages+=(
        # the sanitizer builds and the fuzz targets: clang with libFuzzer and the sanitizer runtimes
        clang libclang-rt-14-dev llvm
        # the demo's picture
        gnuplot-nox
    )
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
