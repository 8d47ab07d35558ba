#include "AllocationGuard.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Trivially constructible, initial-exec thread locals: reading them never allocates, so the hooks
// below can use them from inside malloc.
__attribute__ ((tls_model ("initial-exec"))) thread_local int armedDepth = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int64_t numAllocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int64_t numDeallocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local size_t largestAllocation = 0;

inline void countAllocation (size_t size = 0) noexcept
{
    if (armedDepth > 0)
    {
        ++numAllocations;
        largestAllocation = size > largestAllocation ? size : largestAllocation;
    }
}

inline void countDeallocation (const void* p) noexcept
{
    if (p != nullptr && armedDepth > 0)
        ++numDeallocations;
}
} // namespace

namespace velmora::test
{

AllocationGuard::AllocationGuard() noexcept
    : allocationsAtStart (numAllocations), deallocationsAtStart (numDeallocations), largestAtStart (largestAllocation)
{
    largestAllocation = 0;
    ++armedDepth;
}

AllocationGuard::~AllocationGuard() noexcept
{
    --armedDepth;
    largestAllocation = largestAtStart > largestAllocation ? largestAtStart : largestAllocation;
}

int64_t AllocationGuard::getNumAllocations() const noexcept { return numAllocations - allocationsAtStart; }
int64_t AllocationGuard::getNumDeallocations() const noexcept { return numDeallocations - deallocationsAtStart; }
size_t AllocationGuard::getLargestAllocation() const noexcept { return largestAllocation; }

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

void release (void* p) noexcept
{
    countDeallocation (p);
    __libc_free (p);
}
} // namespace

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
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

#endif
