/*
 * Keeps a read-only descriptor open beside a mapping and asks the system for the file's size
 * through it. Where the platform macro is unset, no file is opened and the size check can't fail.
 */
#include "tools/MappedFileWatch.h"

#include <limits>
#include <utility>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define VELMORA_MAPPED_FILES_CAN_BE_CUT 1
#endif

namespace tovel
{

MappedFileWatch::MappedFileWatch (const juce::File& file) noexcept
{
#if VELMORA_MAPPED_FILES_CAN_BE_CUT
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
#else
    juce::ignoreUnused (file);
#endif
}

MappedFileWatch::~MappedFileWatch()
{
#if VELMORA_MAPPED_FILES_CAN_BE_CUT
    // Zero is a valid descriptor, so only negative values mean nothing is open.
    if (descriptor >= 0)
        ::close (descriptor);
#endif
}

MappedFileWatch::MappedFileWatch (MappedFileWatch&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1))
{
}

MappedFileWatch& MappedFileWatch::operator= (MappedFileWatch&& other) noexcept
{
    // The previous descriptor moves into other, whose destructor closes it; self-assignment
    // changes nothing.
    std::swap (descriptor, other.descriptor);
    return *this;
}

juce::int64 MappedFileWatch::currentSize() const noexcept
{
#if VELMORA_MAPPED_FILES_CAN_BE_CUT
    struct stat info;

    if (descriptor >= 0 && ::fstat (descriptor, &info) == 0)
        return (juce::int64) info.st_size;

    return -1;
#else
    return std::numeric_limits<juce::int64>::max();
#endif
}

} // namespace tovel
