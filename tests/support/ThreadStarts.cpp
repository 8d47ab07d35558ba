#include "ThreadStarts.h"

#include <atomic>

#if ! defined(VELMORA_ASAN) && ! defined(VELMORA_TSAN)

#include <dlfcn.h>
#include <pthread.h>

namespace
{
std::atomic<int64_t> numThreadsStarted { 0 };
}

// Every thread of the process starts here: the executable's definition stands in for the C
// library's, which it then calls.
extern "C" __attribute__ ((visibility ("default"))) int pthread_create (pthread_t* thread, const pthread_attr_t* attributes,
                                                                        void* (*function) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    numThreadsStarted.fetch_add (1, std::memory_order_relaxed);
    return real (thread, attributes, function, argument);
}

namespace velmora::test
{
int64_t getNumThreadsStarted() noexcept { return numThreadsStarted.load (std::memory_order_relaxed); }
} // namespace velmora::test

#else

namespace velmora::test
{
int64_t getNumThreadsStarted() noexcept { return -1; }
} // namespace velmora::test

#endif
