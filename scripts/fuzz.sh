#!/usr/bin/env bash
# Runs one libFuzzer target (tests/fuzz) for the given seconds under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the CI's memory cap: an allocation above 512 MB or a resident
# size above it is a finding, and so are a leak and an input that takes more than 10 s (60 s for
# archives).
#   scripts/fuzz.sh NAME [SECONDS]     (NAME: mulc archive value_tree zstd xml pool sample_map state_chunk script_parser file_objects wavetable_bank user_preset midi_bytes midi_file midi_sequence audio_file host_chunk jit_tokens jit_compile jit jit_test_file jit_expression floating_tile path_data markdown doc_cache script_tokens table_text preset_collection)
# The target is built first in build-fuzz/ (VELMORA_FUZZ_BUILD_DIR) with clang when missing. Seeds
# come from the target itself (the project's writers); the corpus grows in
# build-fuzz/fuzz-work/NAME/corpus, and a finding is written to build-fuzz/fuzz-work/NAME/artifacts
# and fails the script. VELMORA_FUZZ_RUNS limits the executions instead of the time;
# VELMORA_FUZZ_SEED fixes the mutation sequence (random otherwise).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="${1:?usage: scripts/fuzz.sh NAME [SECONDS]}"
seconds="${2:-30}"
build="${VELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VELMORA_JOBS:-$(nproc)}"
exe="$build/tests/fuzz/fuzz_$name"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF > /dev/null
fi
# VELMORA_FUZZ_PREBUILT: the caller built every target (several runs at once share the build).
if [ -z "${VELMORA_FUZZ_PREBUILT:-}" ]; then
    cmake --build "$build" -j "$jobs" --target "fuzz_$name"
fi

work="$build/fuzz-work/$name"
mkdir -p "$work/corpus" "$work/artifacts"
rm -rf "$work/seeds"

# A leak is a finding too (what the toolkit keeps is in the suppression file).
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=32"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan-suppressions.txt"

# The target's private HOME and temporary files stay inside the work folder.
export TMPDIR="$work/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

VELMORA_FUZZ_SEEDS="$work/seeds" "$exe"

# A few kilobytes of archive may rightly hold minutes of compressed silence, which takes tens of
# seconds to decode and write under the sanitizers: that is work, not a hang.
unit_timeout=10
if [ "$name" = archive ]; then
    unit_timeout=60
fi

limits=(-rss_limit_mb=512 -malloc_limit_mb=512 -timeout="$unit_timeout" -print_final_stats=1 -artifact_prefix="$work/artifacts/")

if [ -n "${VELMORA_FUZZ_SEED:-}" ]; then
    limits+=(-seed="$VELMORA_FUZZ_SEED")
fi

if [ -n "${VELMORA_FUZZ_RUNS:-}" ]; then
    limits+=(-runs="$VELMORA_FUZZ_RUNS")
else
    limits+=(-max_total_time="$seconds")
fi

"$exe" "${limits[@]}" "$work/corpus" "$work/seeds"
