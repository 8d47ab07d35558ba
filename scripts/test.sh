#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
#   0. the layer and format checks: no include or link points up the layers, every file is
#      formatted as .clang-format says;
#   1. the main build (Release, warnings are errors) with all tests;
#   2. a ThreadSanitizer build of the tests whose code crosses threads;
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests that feed garbage
#      input to parsers and decoders.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VELMORA_JOBS:-$(nproc)}"

# Each stage says how long it took; the summary at the end lists them all.
timings=()
stage_start=$SECONDS
stage_name=""
stage() {
    if [ -n "$stage_name" ]; then
        timings+=("$(printf '%-28s %4d s' "$stage_name" $((SECONDS - stage_start)))")
        echo "== $stage_name took $((SECONDS - stage_start)) s"
    fi
    stage_name="$1"
    stage_start=$SECONDS
    [ -z "$stage_name" ] || echo "== $stage_name"
}

stage "set-up"
"$root/scripts/setup.sh"

# Tests that need a display get one from Xvfb.
run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# Builds the given test executables with a sanitizer and runs them directly (a sanitizer build
# holds only these targets, so ctest would report the others as not built).
run_sanitized() {
    local dir="$1" sanitizer="$2"
    shift 2
    stage "$sanitizer build"
    echo "   targets: $*"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE="$sanitizer" \
        -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_WERROR=ON > /dev/null
    cmake --build "$dir" -j "$jobs" --target "$@"
    stage "$sanitizer tests"
    for target in "$@"; do
        local exe
        exe="$(find "$dir/tests" -name "$target" -type f -executable | head -n 1)"
        run "$exe" --gtest_brief=1
    done
}

# Test executables rebuilt and run under each sanitizer: threading code under TSan, parsers and
# decoders fed with garbage (codec blocks, pooled files, stored tables, routing and settings
# files, presets and state chunks) under ASan+UBSan.
tsan_targets=(velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_sampler_tests velmora_modules_tests velmora_scripting_tests)
asan_targets=(velmora_codec_tests velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_resources_tests velmora_modules_tests velmora_sampler_tests)

stage "layers and format"
python3 "$root/scripts/check-layers.py" "$root"
"$root/scripts/check-format.sh"

stage "main build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON
cmake --build "$root/build" -j "$jobs"
stage "main tests"
run ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt"
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$root/scripts/ubsan-suppressions.txt"

run_sanitized "$root/build-tsan" thread "${tsan_targets[@]}"

if [ ${#asan_targets[@]} -gt 0 ]; then
    run_sanitized "$root/build-asan" address,undefined "${asan_targets[@]}"
fi

stage ""
echo "== stages"
printf '   %s\n' "${timings[@]}"
echo "== all tests passed in $SECONDS s"
