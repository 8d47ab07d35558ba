#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
#   0. the layer and format checks: no include or link points up the layers, every file is
#      formatted as .clang-format says;
#   1. the main build (g++, Release, warnings are errors) with all tests, each in a process of
#      its own; the run writes down which tests use more than one thread;
#   2. a ThreadSanitizer build (clang) of the test executables, running the tests that use
#      threads (a test that never runs a second thread has no race to find);
#   3. one AddressSanitizer + UndefinedBehaviorSanitizer build (clang) serving two stages: the
#      tests that feed garbage input to parsers and decoders (with leak detection), and every
#      libFuzzer target (tests/fuzz) for 30 s with a 512 MB memory cap;
#   4. the Windows deliverable cross-built with mingw-w64 (scripts/build-windows.sh, which
#      installs what it needs) and played by its test host under Wine.
# The sanitizer stages run their executables in shards, two processes per job at once. What
# only the later stages need installs in the background while the main build runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VELMORA_JOBS:-$(nproc)}"

# Every build of the run (the Windows one too) compiles its sources in batches of 32: the whole
# tree builds a fifth faster than in the default batches of 8, which rebuild an edited file
# faster. A batch of 32 holds whole batches of 8, so a name clash shows in both.
export VELMORA_UNITY_BATCH="${VELMORA_UNITY_BATCH:-32}"

# Each stage says how long it took; the summary at the end lists them all.
timings=()
stage_start=$SECONDS
stage_name=""
stage() {
    if [ -n "$stage_name" ]; then
        timings+=("$(printf '%-32s %5d s' "$stage_name" $((SECONDS - stage_start)))")
        echo "== $stage_name took $((SECONDS - stage_start)) s"
    fi
    stage_name="$1"
    stage_start=$SECONDS
    [ -z "$stage_name" ] || echo "== $stage_name"
}

stage "set-up"
"$root/scripts/setup.sh" --main-build

# What only the later stages need (clang for the sanitizer builds, the mingw-w64 toolchain, Wine
# and the Windows libraries cross-built from Debian's sources) installs and builds on one job
# while the main build runs: much of it is downloading and unpacking.
mkdir -p "$root/build"
later_setup_log="$root/build/later-set-up.log"
(
    "$root/scripts/setup.sh"
    VELMORA_JOBS=1 "$root/scripts/build-windows.sh" --prepare
) > "$later_setup_log" 2>&1 &
later_setup=$!

# Tests that need a display share one Xvfb server for the whole run (one server per test
# process would cost more than many of the tests).
if [ -z "${DISPLAY:-}" ] && command -v Xvfb > /dev/null; then
    display=99
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2> /dev/null || true' EXIT
    export DISPLAY=":$display"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.1
    done
fi

# Tests wait on timers, threads and the message loop: twice as many test processes as jobs keep
# the cores busy.
test_processes=$((jobs * 2))

# run_shards <log folder> <executable>...: runs every executable in shards, $test_processes at
# once, the largest executables first; prints the log of a failed shard and fails. A shard that
# hangs fails after 20 minutes instead of holding the run until CI's own limit.
run_shards() {
    local logs="$1"
    shift
    rm -rf "$logs"
    mkdir -p "$logs"
    local shards=$((test_processes * 2)) list=()
    for exe in $(ls -S "$@"); do
        for ((i = 0; i < shards; ++i)); do
            list+=("$exe $shards $i")
        done
    done
    printf '%s\n' "${list[@]}" | LOGS="$logs" xargs -P "$test_processes" -L 1 sh -c '
        log="$LOGS/$(basename "$0").$2.log"
        if ! GTEST_TOTAL_SHARDS=$1 GTEST_SHARD_INDEX=$2 timeout -k 10 1200 "$0" --gtest_brief=1 > "$log" 2>&1; then
            echo "FAILED: $(basename "$0") shard $2 of $1"
            tail -n 80 "$log"
            exit 255
        fi'
    local total
    total=$(cat "$logs"/*.log | grep -Eo '^\[==========\] [0-9]+ tests? from' | awk '{ n += $2 } END { print n + 0 }')
    echo "   $total tests passed"
}

# Test executables rebuilt and run under each sanitizer: threading code under TSan, parsers and
# decoders fed with garbage (codec blocks, pooled files, stored tables, routing and settings
# files, presets and state chunks, script and JIT language texts, documentation pages) and script
# objects whose targets vanish under ASan+UBSan; the real-time rig (the whole plug-in with every
# thread busy) and its MIDI byte table under both.
tsan_targets=(velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_sampler_tests velmora_modules_tests velmora_scripting_tests velmora_ui_tests velmora_realtime_tests velmora_jit_tests)
asan_targets=(velmora_codec_tests velmora_markdown_tests velmora_tools_tests velmora_core_tests velmora_plugin_tests velmora_resources_tests velmora_modules_tests velmora_sampler_tests velmora_scripting_tests velmora_realtime_tests velmora_jit_tests)
fuzz_targets=(mulc archive value_tree zstd xml pool sample_map state_chunk script_parser file_objects wavetable_bank user_preset midi_bytes midi_file midi_sequence audio_file host_chunk jit_tokens jit_compile jit jit_test_file jit_expression floating_tile path_data markdown doc_cache script_tokens table_text preset_collection)

# The sanitizer builds are clang's: it compiles the instrumented engine faster than g++, and
# the libFuzzer targets need it. Warnings are the main build's to police.
clang_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELMORA_BUILD_BENCHMARKS=OFF)

stage "layers and format"
python3 "$root/scripts/check-layers.py" "$root"
"$root/scripts/check-format.sh"

stage "main build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON
cmake --build "$root/build" -j "$jobs"
stage "main tests"
threaded_tests="$root/build/threaded-tests.txt"
rm -f "$threaded_tests"
VELMORA_THREADED_TESTS_FILE="$threaded_tests" ctest --test-dir "$root/build" --output-on-failure -j "$test_processes"
touch "$threaded_tests"
echo "   $(sort -u "$threaded_tests" | wc -l) tests use threads"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt"
# Leaks are findings too; the suppressions name only what the toolkit and the system libraries
# keep until the process ends.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$root/scripts/ubsan-suppressions.txt"

stage "waiting for the later set-up"
if ! wait "$later_setup"; then
    tail -n 60 "$later_setup_log"
    echo "the later set-up failed (the whole log: $later_setup_log)"
    exit 1
fi

stage "thread build"
cmake -S "$root" -B "$root/build-tsan" "${clang_options[@]}" -DVELMORA_SANITIZE=thread > /dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target "${tsan_targets[@]}"
stage "thread tests"
(
    cd "$root/tests"
    export VELMORA_TESTS_LISTED_IN="$threaded_tests"
    run_shards "$root/build-tsan/test-logs" "${tsan_targets[@]/#/$root/build-tsan/tests/}"
)

# One build for the address/undefined tests and the fuzz targets: the engine compiled once
# with both instrumentations (the fuzzer's coverage costs the tests little).
stage "address,undefined build"
cmake -S "$root" -B "$root/build-asan" "${clang_options[@]}" -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON > /dev/null
cmake --build "$root/build-asan" -j "$jobs" --target "${asan_targets[@]}" velmora_fuzzers
stage "address,undefined tests"
(
    cd "$root/tests"
    run_shards "$root/build-asan/test-logs" "${asan_targets[@]/#/$root/build-asan/tests/}"
)

# Every libFuzzer target for VELMORA_FUZZ_SECONDS (30) under ASan+UBSan with a 512 MB memory cap
# (a finding fails the run; scripts/fuzz.sh runs one longer), $jobs at once. The mutations
# follow a fixed seed from an empty corpus, so every run walks the same inputs: a finding is a
# change in the code, not luck. New ground is searched with longer runs of scripts/fuzz.sh
# (random seeds) before a change lands.
stage "fuzz (${VELMORA_FUZZ_SECONDS:-30} s each, $jobs at once)"
printf '%s\n' "${fuzz_targets[@]}" | ROOT="$root" xargs -P "$jobs" -I {} sh -c '
    rm -rf "$ROOT/build-asan/fuzz-work/{}/corpus"
    log="$ROOT/build-asan/fuzz-{}.log"
    if ! VELMORA_FUZZ_SEED="${VELMORA_FUZZ_SEED:-1}" VELMORA_FUZZ_BUILD_DIR="$ROOT/build-asan" VELMORA_FUZZ_PREBUILT=1 \
        "$ROOT/scripts/fuzz.sh" {} "${VELMORA_FUZZ_SECONDS:-30}" > "$log" 2>&1; then
        echo "FAILED: fuzz_{}"
        tail -n 60 "$log"
        exit 255
    fi
    echo "   fuzz_{}: $(grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -n 1)"'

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
