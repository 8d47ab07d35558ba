#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
#   0. the layer and format checks: no include or link points up the layers, every file is
#      formatted as .clang-format says;
#   1. the main build (Release, warnings are errors) with all tests;
#   2. a ThreadSanitizer build of the tests whose code crosses threads;
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests that feed garbage
#      input to parsers and decoders;
#   4. every libFuzzer target (tests/fuzz) for 30 s with a 512 MB memory cap, built with clang;
#   5. the Windows deliverable cross-built with mingw-w64 (scripts/build-windows.sh, which
#      installs what it needs) and played by its test host under Wine.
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
# files, presets and state chunks, script texts) and script objects whose targets vanish under
# ASan+UBSan.
tsan_targets=(velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_sampler_tests velmora_modules_tests velmora_scripting_tests)
asan_targets=(velmora_codec_tests velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_resources_tests velmora_modules_tests velmora_sampler_tests velmora_scripting_tests)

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

# Every libFuzzer target for VELMORA_FUZZ_SECONDS (30) under ASan+UBSan with a 512 MB memory cap,
# built with clang in build-fuzz/ (a finding fails the run; scripts/fuzz.sh runs one longer).
# The mutations follow a fixed seed from an empty corpus, so every run walks the same inputs: a
# finding is a change in the code, not luck. New ground is searched with longer runs of
# scripts/fuzz.sh (random seeds) before a change lands.
fuzz_targets=(mulc archive value_tree zstd xml pool sample_map state_chunk script_parser wavetable_bank user_preset)
stage "fuzz build"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$root/build-fuzz" -j "$jobs" --target velmora_fuzzers
stage "fuzz (${VELMORA_FUZZ_SECONDS:-30} s each)"
for target in "${fuzz_targets[@]}"; do
    echo "   fuzz_$target"
    rm -rf "$root/build-fuzz/fuzz-work/$target/corpus"
    VELMORA_FUZZ_SEED="${VELMORA_FUZZ_SEED:-1}" VELMORA_FUZZ_BUILD_DIR="$root/build-fuzz" "$root/scripts/fuzz.sh" "$target" "${VELMORA_FUZZ_SECONDS:-30}" > "$root/build-fuzz/fuzz-$target.log" 2>&1 || {
        tail -n 60 "$root/build-fuzz/fuzz-$target.log"
        exit 1
    }
    { grep -E "^#[0-9]+[[:space:]]+DONE" "$root/build-fuzz/fuzz-$target.log" || true; } | tail -n 1 | sed 's/^/      /'
done

# The Windows deliverable: the plug-in and its test host only, with the main build's host tools
# and the shared compiler cache.
stage "windows build"
VELMORA_BUILD_DIR="$root/build" VELMORA_JOBS="$jobs" "$root/scripts/build-windows.sh"
stage "windows tests (wine)"
"$root/tests/windows/run-under-wine.sh" "$root/build-windows/plugins/vst3/Velmora x64.vst3" \
    "$root/build-windows/tests/windows/velmora-winhost.exe" "$root/build" "$root/build-windows/wine-test"

stage ""
echo "== stages"
printf '   %s\n' "${timings[@]}"
echo "== all tests passed in $SECONDS s"
