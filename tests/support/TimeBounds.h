#pragma once

namespace velmora::test
{
/** Scale for the time bounds of tests that catch work growing with the square of a count (seconds
    to minutes where the bound is a fraction of one): the sanitizers run the same work several
    times slower, beside the other shards of their stage. */
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
constexpr double timeBoundScale = 10.0;
#else
constexpr double timeBoundScale = 1.0;
#endif
} // namespace velmora::test
