#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A descriptor of its own on a file that is memory-mapped, to ask before a read of the mapping
    how long the file is now: another program cutting the file short leaves pages whose read
    would fault the reading thread. It follows the mapped file itself, not whatever later takes
    its name. [any thread] for currentSize (one system call); opening and closing on the thread
    that owns the mapping. */
class MappedFileWatch
{
public:
    MappedFileWatch() = default;
    explicit MappedFileWatch (const juce::File& file) noexcept;
    ~MappedFileWatch();

    MappedFileWatch (MappedFileWatch&& other) noexcept;
    MappedFileWatch& operator= (MappedFileWatch&& other) noexcept;

    /** The file's size now; -1 when it could not be watched. Where the system refuses to cut a
        mapped file, the largest size. */
    juce::int64 currentSize() const noexcept;

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (MappedFileWatch)
};

} // namespace tovel
