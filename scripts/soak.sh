#!/usr/bin/env bash
# The real-time rig (tests/realtime) for minutes instead of the seconds CI gives it: the plug-in
# under a host's conditions, every thread busy at once. Not part of scripts/test.sh.
#   scripts/soak.sh [MINUTES] [main|tsan|both]        (default: 5 minutes, both)
# The main build's run counts allocations, frees and lock waits on the audio thread and prints
# where each happened (VELMORA_GUARD_BACKTRACE); the ThreadSanitizer build's run looks for races
# and dead-locks. Each run takes a random seed (VELMORA_SOAK_SEED fixes it), printed first, so a
# finding can be played again. The builds are made in build/ and build-tsan/ when missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
minutes="${1:-5}"
which="${2:-both}"
jobs="${VELMORA_JOBS:-$(nproc)}"
seconds=$((minutes * 60))
seed="${VELMORA_SOAK_SEED:-$RANDOM$RANDOM}"

case "$which" in
    main | tsan | both) ;;
    *)
        echo "usage: scripts/soak.sh [MINUTES] [main|tsan|both]" >&2
        exit 2
        ;;
esac

build() {
    local dir="$1"
    shift

    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
    fi

    cmake --build "$dir" -j "$jobs" --target velmora_realtime_tests
}

soak() {
    local name="$1" exe="$2"
    echo "== $name: $minutes min, seed $seed"
    (
        cd "$root/tests"
        VELMORA_SOAK_SECONDS="$seconds" VELMORA_SOAK_SEED="$seed" "$exe" --gtest_filter='StressRig.*'
    )
}

status=0

if [ "$which" != tsan ]; then
    build "$root/build"
    VELMORA_GUARD_BACKTRACE=1 soak "main build" "$root/build/tests/velmora_realtime_tests" || status=1
fi

if [ "$which" != main ]; then
    build "$root/build-tsan" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_SANITIZE=thread
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt" \
        soak "ThreadSanitizer build" "$root/build-tsan/tests/velmora_realtime_tests" || status=1
fi

if [ "$status" -ne 0 ]; then
    echo "== soak failed (seed $seed)"
else
    echo "== soak clean (seed $seed)"
fi

exit "$status"
