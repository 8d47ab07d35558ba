#pragma once

#include <cstdint>

namespace velmora::test
{

/** Counts the file reads of the calling thread while it lives: read/pread/readv calls (the test
    executable interposes them) and major page faults (reads through a memory mapping that had to
    go to the disk). Sanitizer builds bring their own interceptors, so there the calls are not
    counted and isSupported() returns false. */
class FileReadCounter
{
public:
    FileReadCounter() noexcept;

    int64_t getNumReadCalls() const noexcept;
    int64_t getNumMajorFaults() const noexcept;

    static bool isSupported() noexcept;

private:
    int64_t callsAtStart, faultsAtStart;
};

} // namespace velmora::test
