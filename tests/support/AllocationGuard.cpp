/*
 * Replaces the C allocation functions, operator new and delete and the blocking pthread and
 * semaphore calls with hooks that count and then forward to the C library. The hooks touch
 * thread-local counters, and only while armedDepth is above zero on the calling thread. A guard
 * raises that depth, remembers the counters as it found them and reports differences, so guards
 * can nest without disturbing each other; Pause sets the depth to zero for a while. Because the
 * state is per thread, a guard has to be read and destroyed on the thread that made it.
 */
#include "AllocationGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <execinfo.h>

#if ! defined(VELMORA_ASAN) && ! defined(VELMORA_TSAN)
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#endif

namespace
{
// Trivially constructible, initial-exec thread locals: reading them never allocates, so the hooks
// below can use them from inside malloc.
__attribute__ ((tls_model ("initial-exec"))) thread_local int armedDepth = 0;
// The three event counters are never set back, since open guards hold earlier values of them as
// their starting points.
__attribute__ ((tls_model ("initial-exec"))) thread_local int64_t numAllocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int64_t numDeallocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local size_t largestAllocation = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int64_t numLockWaits = 0;
// Lets a Pause reach the guard whose real-time scope it has to close and reopen.
__attribute__ ((tls_model ("initial-exec"))) thread_local velmora::test::AllocationGuard* outermostGuard = nullptr;

__attribute__ ((tls_model ("initial-exec"))) thread_local bool tracing = false;

/** With VELMORA_GUARD_BACKTRACE set, every counted event prints where it happened (for finding
    what a failed guard saw; the rig's soak sets it). */
void traceCountedEvent (const char* what) noexcept;

// A caller that passes no size still adds to the count but leaves largestAllocation as it was,
// since 0 is never larger.
inline void countAllocation (size_t size = 0) noexcept
{
    if (armedDepth > 0)
    {
        ++numAllocations;
        largestAllocation = size > largestAllocation ? size : largestAllocation;
        traceCountedEvent ("allocation");
    }
}

// Freeing null does nothing, so it is not counted.
inline void countDeallocation (const void* p) noexcept
{
    if (p != nullptr && armedDepth > 0)
        ++numDeallocations;
}

// Its callers are compiled out in sanitizer builds, where it would otherwise be reported as
// unused.
[[maybe_unused]] inline void countLockWait() noexcept
{
    if (armedDepth > 0)
    {
        ++numLockWaits;
        traceCountedEvent ("lock wait");
    }
}

// Read once at start-up, so the hooks need no environment lookup and a later change of the
// variable has no effect.
const bool traceWanted = std::getenv ("VELMORA_GUARD_BACKTRACE") != nullptr;

void traceCountedEvent (const char* what) noexcept
{
    if (! traceWanted || tracing)
        return;

    // The trace itself may allocate or lock: those are not traced again.
    tracing = true;
    void* frames[48];
    const int n = backtrace (frames, 48);
    // This and backtrace_symbols_fd write straight to the stderr descriptor, without stdio's
    // buffer or its lock.
    dprintf (2, "== allocation guard: %s on an armed thread\n", what);
    backtrace_symbols_fd (frames, n, 2);
    tracing = false;
}
} // namespace

namespace velmora::test
{

// The initialisers take the starting values before anything changes. The depth is raised last, so
// opening the real-time scope is not counted. The largest size cannot be reported as a difference,
// so it is saved and restarted from 0 instead.
AllocationGuard::AllocationGuard() noexcept
    : outer (outermostGuard), allocationsAtStart (numAllocations), deallocationsAtStart (numDeallocations), lockWaitsAtStart (numLockWaits), largestAtStart (largestAllocation)
{
    largestAllocation = 0;
    realtime.emplace();

    if (outer == nullptr)
        outermostGuard = this;

    ++armedDepth;
}

// Disarms first; the real-time scope is a member and closes after this body, uncounted. The outer
// guard gets back the larger of its own maximum and the inner one's: with 100 bytes before and 40
// inside, the inner guard reports 40 and the outer one 100 again.
AllocationGuard::~AllocationGuard() noexcept
{
    --armedDepth;
    largestAllocation = largestAtStart > largestAllocation ? largestAtStart : largestAllocation;

    if (outer == nullptr)
        outermostGuard = nullptr;
}

// Saves the whole depth rather than lowering it by one, so nested guards are all disarmed at once.
// With no guard open, paused is null and there is no scope to close.
AllocationGuard::Pause::Pause() noexcept : savedDepth (armedDepth), paused (outermostGuard)
{
    armedDepth = 0;

    if (paused != nullptr)
        paused->realtime.reset();
}

// Reopens the scope while still disarmed, so that doing so does not show up in the guard's counts.
AllocationGuard::Pause::~Pause() noexcept
{
    if (paused != nullptr)
        paused->realtime.emplace();

    armedDepth = savedDepth;
}

// With 5 allocations on the counter at arming and 8 now, the result is 3. Those made under a
// nested guard are included, as both read the same counter.
int64_t AllocationGuard::getNumAllocations() const noexcept { return numAllocations - allocationsAtStart; }
int64_t AllocationGuard::getNumDeallocations() const noexcept { return numDeallocations - deallocationsAtStart; }
size_t AllocationGuard::getLargestAllocation() const noexcept { return largestAllocation; }
int64_t AllocationGuard::getNumLockWaits() const noexcept { return numLockWaits - lockWaitsAtStart; }

#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
bool AllocationGuard::isSupported() noexcept
{
    return false;
}
#else
bool AllocationGuard::isSupported() noexcept
{
    return true;
}
#endif

} // namespace velmora::test

#if ! defined(VELMORA_ASAN) && ! defined(VELMORA_TSAN)

// glibc's own entry points to its allocator. The hooks must forward to these, because calling
// malloc or free here would come back to the hooks themselves.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        countAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        countAllocation (n * size);
        return __libc_calloc (n, size);
    }

    // A resize counts as one allocation even if the block could grow in place, and never as a
    // free: realloc (p, 64) adds one allocation of 64 bytes. A size of 0 counts as a free instead.
    void* realloc (void* p, size_t size)
    {
        if (size == 0)
            countDeallocation (p);
        else
            countAllocation (size);

        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        countDeallocation (p);
        __libc_free (p);
    }

    // The aligned C functions count without a size, so they do not show in getLargestAllocation().
    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();

        // The second test accepts powers of two: 16 & 15 is 0, while 24 & 23 is 16, so 24 is
        // refused although it is a multiple of 8. Errors are returned, and *result is left
        // untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

namespace
{
// Goes to __libc_malloc directly, so one new counts once and not again in the malloc hook. A size
// of 0 asks for 1 byte, because operator new must not return null while malloc (0) may.
void* allocateOrThrow (size_t size)
{
    countAllocation (size);

    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    countAllocation (size);

    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// One function can serve all forms of delete, since __libc_free takes blocks from both
// __libc_malloc and __libc_memalign and needs neither size nor alignment.
void release (void* p) noexcept
{
    countDeallocation (p);
    __libc_free (p);
}
} // namespace

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
// Reports failure by returning null, so it cannot share allocateOrThrow.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

//==============================================================================
// The blocking lock calls: the executable's definitions stand in for the C library's (the
// toolkit, the engine and the inline code of the standard library call these), count, and call
// the C library's, found on first use. The C library's own locks (malloc's) do not come here.
namespace
{
// RTLD_NEXT searches the objects after this one, which finds the C library's function; a plain
// lookup could return the hook and recurse without end. Two threads that both see null look up the
// same address, so storing it twice does no harm.
template <typename Function>
Function findNext (std::atomic<Function>& cached, const char* name) noexcept
{
    auto f = cached.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cached.store (f, std::memory_order_release);
    }

    return f;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using MutexTimedFunction = int (*) (pthread_mutex_t*, const struct timespec*);
using MutexClockFunction = int (*) (pthread_mutex_t*, clockid_t, const struct timespec*);
using RwFunction = int (*) (pthread_rwlock_t*);
using RwTimedFunction = int (*) (pthread_rwlock_t*, const struct timespec*);
using SemFunction = int (*) (sem_t*);
using SemTimedFunction = int (*) (sem_t*, const struct timespec*);

// Constant-initialised, so the pointers are null before any code runs: a lock call made ahead of
// findLockFunctions() looks its function up itself, and no later initialiser wipes the result.
std::atomic<MutexFunction> nextMutexLock { nullptr };
std::atomic<MutexTimedFunction> nextMutexTimedLock { nullptr };
std::atomic<MutexClockFunction> nextMutexClockLock { nullptr };
std::atomic<RwFunction> nextRdLock { nullptr }, nextWrLock { nullptr };
std::atomic<RwTimedFunction> nextTimedRdLock { nullptr }, nextTimedWrLock { nullptr };
std::atomic<SemFunction> nextSemWait { nullptr };
std::atomic<SemTimedFunction> nextSemTimedWait { nullptr };

// Looked up before main(): a lookup may allocate, which an armed guard would count.
__attribute__ ((constructor)) void findLockFunctions()
{
    findNext (nextMutexLock, "pthread_mutex_lock");
    findNext (nextMutexTimedLock, "pthread_mutex_timedlock");
    findNext (nextMutexClockLock, "pthread_mutex_clocklock");
    findNext (nextRdLock, "pthread_rwlock_rdlock");
    findNext (nextWrLock, "pthread_rwlock_wrlock");
    findNext (nextTimedRdLock, "pthread_rwlock_timedrdlock");
    findNext (nextTimedWrLock, "pthread_rwlock_timedwrlock");
    findNext (nextSemWait, "sem_wait");
    findNext (nextSemTimedWait, "sem_timedwait");
}
} // namespace

extern "C"
{
    // Default visibility exports the name even where the build hides symbols, so that shared
    // libraries can bind to this definition too. The wait is counted before the call, whether or
    // not the mutex turns out to be free.
    __attribute__ ((visibility ("default"))) int pthread_mutex_lock (pthread_mutex_t* m)
    {
        countLockWait();
        return findNext (nextMutexLock, "pthread_mutex_lock") (m);
    }

    __attribute__ ((visibility ("default"))) int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
    {
        countLockWait();
        return findNext (nextMutexTimedLock, "pthread_mutex_timedlock") (m, t);
    }

    __attribute__ ((visibility ("default"))) int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const struct timespec* t)
    {
        countLockWait();
        return findNext (nextMutexClockLock, "pthread_mutex_clocklock") (m, c, t);
    }

    __attribute__ ((visibility ("default"))) int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        countLockWait();
        return findNext (nextRdLock, "pthread_rwlock_rdlock") (l);
    }

    __attribute__ ((visibility ("default"))) int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        countLockWait();
        return findNext (nextWrLock, "pthread_rwlock_wrlock") (l);
    }

    __attribute__ ((visibility ("default"))) int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* t)
    {
        countLockWait();
        return findNext (nextTimedRdLock, "pthread_rwlock_timedrdlock") (l, t);
    }

    __attribute__ ((visibility ("default"))) int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* t)
    {
        countLockWait();
        return findNext (nextTimedWrLock, "pthread_rwlock_timedwrlock") (l, t);
    }

    __attribute__ ((visibility ("default"))) int sem_wait (sem_t* s)
    {
        countLockWait();
        return findNext (nextSemWait, "sem_wait") (s);
    }

    __attribute__ ((visibility ("default"))) int sem_timedwait (sem_t* s, const struct timespec* t)
    {
        countLockWait();
        return findNext (nextSemTimedWait, "sem_timedwait") (s, t);
    }
}

#endif
