#!/usr/bin/env bash
# Builds the Windows deliverable, the VST3 plug-in "Velmora x64", from the same sources with
# Debian's mingw-w64 toolchain, on a fresh Debian bookworm machine:
#   scripts/build-windows.sh            build build-windows/plugins/vst3/Velmora x64.vst3
#   scripts/build-windows.sh --test     and play the demo piece through it under Wine
#   scripts/build-windows.sh --prepare  only install the toolchain and cross-build the libraries
#                                       (the test command does this while its main build runs)
#
# Debian's JUCE has its bundled codecs stripped, so zstd, FLAC, Ogg/Vorbis, PNG, JPEG, pugixml and
# the JIT's assembler asmjit are cross-built as static libraries from their Debian source packages (apt-get source, a
# deb-src line for the same archive) into VELMORA_WINDOWS_DEPS (default
# ~/.cache/velmora-windows-deps), once per source version; zlib comes from libz-mingw-w64-dev
# and concurrentqueue is headers only. Nothing is fetched from outside the package archive.
#
# The build-time tools (the instrument packer, the MIDI writer of the test host) run on this
# machine: they come from the host build in VELMORA_BUILD_DIR (default build/).
# VELMORA_WINDOWS_BUILD_DIR names the Windows build folder (default build-windows/),
# VELMORA_JOBS the number of parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VELMORA_JOBS:-$(nproc)}"
host_build="${VELMORA_BUILD_DIR:-$root/build}"
build="${VELMORA_WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="${VELMORA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-windows-deps}"
toolchain="$root/cmake/WindowsToolchain.cmake"
run_test=0
prepare_only=0
[ "${1:-}" = "--test" ] && run_test=1
[ "${1:-}" = "--prepare" ] && prepare_only=1

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# --- packages --------------------------------------------------------------------------------
# Source packages come from the same archive as the binary ones (the security archive's are
# left out: its sources are not always published beside its binaries).
deb_src=/etc/apt/sources.list.d/velmora-deb-src.sources
if [ ! -f "$deb_src" ] && [ ! -f "${deb_src%.sources}.list" ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian-security/ { next } { sub(/Types: deb\n/, "Types: deb-src\n"); print }' \
            /etc/apt/sources.list.d/debian.sources | $sudo tee "$deb_src" > /dev/null
    else
        grep -E '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' |
            $sudo tee "${deb_src%.sources}.list" > /dev/null
    fi
fi

"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev wine wine64

# The source index arrives with the next update; setup.sh runs none when nothing was missing.
if [ -z "$(apt-cache showsrc libzstd 2>/dev/null)" ]; then
    $sudo apt-get update -qq
fi

# --- the libraries JUCE and the engine link, cross-built once per source version ------------
prefix="$deps/prefix"
mkdir -p "$deps/src" "$prefix/include"

# cross_build <source package> <cmake options...>: unpacks the package's source and installs a
# static build into $prefix; a stamp with the source version skips it next time.
cross_build() {
    local package="$1"
    shift
    local version
    version="$(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)"
    local stamp="$prefix/.$package-$version"
    [ -f "$stamp" ] && return 0

    echo "build-windows: cross-building $package $version"
    local work="$deps/src/$package"
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$package=$version" > /dev/null 2>&1)
    local source
    source="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    local cmake_dir="$source"
    [ -f "$source/build/cmake/CMakeLists.txt" ] && cmake_dir="$source/build/cmake" # zstd

    local log="$work/build.log"
    {
        cmake -S "$cmake_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DVELMORA_WINDOWS_DEPS="$prefix" \
            -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" &&
            cmake --build "$work/build" -j "$jobs" &&
            cmake --install "$work/build"
    } > "$log" 2>&1 || {
        tail -n 40 "$log"
        echo "build-windows: cross-building $package failed (the whole log: $log)" >&2
        exit 1
    }
    touch "$stamp"
}

cross_build libzstd -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF
cross_build libogg -DINSTALL_DOCS=OFF
cross_build libvorbis
# A static libFLAC is linked into one DLL: no import decorations, and no stack protector (it
# would need libssp beside the plug-in).
cross_build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DCMAKE_C_FLAGS="-DFLAC__NO_DLL"
cross_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT=/usr/x86_64-w64-mingw32
cross_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cross_build pugixml -DPUGIXML_BUILD_TESTS=OFF
# The JIT's assembler: the library with its x86-64 back end only, no tests (the cross-build stays cheap).
cross_build asmjit -DASMJIT_STATIC=ON -DASMJIT_TEST=OFF -DASMJIT_NO_AARCH64=ON

# JUCE defines JPEG_INTERNALS, which reaches for jpegint.h beside jpeglib.h.
if [ ! -f "$prefix/include/jpegint.h" ]; then
    cp "$(find "$deps/src/libjpeg-turbo" -maxdepth 2 -name jpegint.h | head -n 1)" "$prefix/include/"
fi
# The Windows jconfig.h leaves "boolean" to rpcndr.h once that was read; JUCE includes jpeglib.h
# inside a namespace after the Windows headers, where it must be declared again (the same type).
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: a namespace may include this after rpcndr.h */|' "$prefix/include/jconfig.h"
# Headers only: the host's copy serves.
if [ ! -d "$prefix/include/concurrentqueue" ]; then
    cp -r /usr/include/concurrentqueue "$prefix/include/"
fi

[ "$prepare_only" = 0 ] || exit 0

# --- host tools, then the plug-in ------------------------------------------------------------
cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$host_build" -j "$jobs" --target velmora_pack velmora_vsthost velmora_demo_samples velmora_jit_smoke

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_WINDOWS_DEPS="$prefix" -DVELMORA_HOST_TOOLS_DIR="$host_build" \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_WERROR=ON > /dev/null
cmake --build "$build" -j "$jobs" --target Velmora_VST3 velmora_winhost velmora_jit_smoke

bundle="$build/plugins/vst3/Velmora x64.vst3"
echo "build-windows: $bundle"

if [ "$run_test" = 1 ]; then
    "$root/tests/windows/run-under-wine.sh" "$bundle" "$build/tests/windows/velmora-winhost.exe" "$host_build" "$build/wine-test"
fi
