#include "FileTools.h"

#if ! JUCE_WINDOWS
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tovel
{

bool replaceFileAtomically (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile() || source == target)
        return false;

#if JUCE_WINDOWS
    // ReplaceFile (or a plain move when there is no target yet): no delete-then-copy fallback.
    return source.replaceFileIn (target);
#else
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
}

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info;

    // stat first: a device is never opened, as opening some of them already does something.
    if (::stat (path, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    // The path may have been swapped for a FIFO since: a non-blocking open returns at once.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    // Refused (no read permission, say): still a regular file, which then cannot be read.
    if (fd < 0)
        return true;

    const bool regular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    ::close (fd);
    return regular;
#endif
}

std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return {};

    return stream;
}

bool loadRegularFile (const juce::File& file, juce::MemoryBlock& target)
{
    target.reset();

    auto stream = openRegularFile (file);

    if (stream == nullptr)
        return false;

    stream->readIntoMemoryBlock (target);
    return true;
}

bool loadRegularFileAsText (const juce::File& file, juce::String& text)
{
    text = {};

    auto stream = openRegularFile (file);

    if (stream == nullptr)
        return false;

    text = stream->readEntireStreamAsString();
    return true;
}

} // namespace tovel
