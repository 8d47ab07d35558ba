#pragma once

namespace tovel
{

/** Asks the cache for the line holding p without reading it.

    An asm statement, not __builtin_prefetch: GCC counts the builtin as no side effect, finds a
    function made only of prefetches pure wherever its body sits beside a caller (as the larger
    unity batches put them) and drops the calls, so the voices' state and samples came in only when
    a voice read them. The statement is volatile: it stays where it is written. */
inline void prefetchLine (const void* p) noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0"
                 :
                 : "m"(*static_cast<const char*> (p)));
#else
    (void) p;
#endif
}

} // namespace tovel
