#include "FileReadCounter.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#if ! defined(VELMORA_TSAN) && ! defined(VELMORA_ASAN)
#define VELMORA_COUNT_FILE_READS 1
#endif

namespace
{
thread_local int64_t readCalls = 0;

int64_t majorFaultsOfThisThread() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return (int64_t) usage.ru_majflt;
}
} // namespace

#if VELMORA_COUNT_FILE_READS
namespace
{
template <typename Fn>
Fn lookUp (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// Looked up before main(), so a counted call never runs dlsym (which may allocate).
using ReadFn = ssize_t (*) (int, void*, size_t);
using PreadFn = ssize_t (*) (int, void*, size_t, off_t);
using Pread64Fn = ssize_t (*) (int, void*, size_t, off64_t);
using ReadvFn = ssize_t (*) (int, const iovec*, int);

ReadFn realRead = lookUp<ReadFn> ("read");
PreadFn realPread = lookUp<PreadFn> ("pread");
Pread64Fn realPread64 = lookUp<Pread64Fn> ("pread64");
ReadvFn realReadv = lookUp<ReadvFn> ("readv");
} // namespace

extern "C"
{
    ssize_t read (int fd, void* buffer, size_t n)
    {
        ++readCalls;
        return (realRead != nullptr ? realRead : lookUp<ReadFn> ("read")) (fd, buffer, n);
    }

    ssize_t pread (int fd, void* buffer, size_t n, off_t offset)
    {
        ++readCalls;
        return (realPread != nullptr ? realPread : lookUp<PreadFn> ("pread")) (fd, buffer, n, offset);
    }

    ssize_t pread64 (int fd, void* buffer, size_t n, off64_t offset)
    {
        ++readCalls;
        return (realPread64 != nullptr ? realPread64 : lookUp<Pread64Fn> ("pread64")) (fd, buffer, n, offset);
    }

    ssize_t readv (int fd, const iovec* vectors, int count)
    {
        ++readCalls;
        return (realReadv != nullptr ? realReadv : lookUp<ReadvFn> ("readv")) (fd, vectors, count);
    }
}
#endif

namespace velmora::test
{

FileReadCounter::FileReadCounter() noexcept : callsAtStart (readCalls), faultsAtStart (majorFaultsOfThisThread()) {}

int64_t FileReadCounter::getNumReadCalls() const noexcept { return readCalls - callsAtStart; }
int64_t FileReadCounter::getNumMajorFaults() const noexcept { return majorFaultsOfThisThread() - faultsAtStart; }

bool FileReadCounter::isSupported() noexcept
{
#if VELMORA_COUNT_FILE_READS
    return true;
#else
    return false;
#endif
}

} // namespace velmora::test
