#pragma once

/** Marks a function whose only work is prefetching, so that its calls stay.

    GCC counts a prefetch as no side effect: where it sees such a function's body beside a caller
    (in one translation unit, as the larger unity batches of the test command put them), it finds
    the function pure and drops the calls. The voices' samples then came in only when a voice read
    them, and the 512-sample voice blocks ran a quarter slower. Put it before the definition. */
#if defined(__GNUC__) && ! defined(__clang__)
#define VELMORA_PREFETCH_FUNCTION __attribute__ ((noipa))
#else
#define VELMORA_PREFETCH_FUNCTION
#endif
