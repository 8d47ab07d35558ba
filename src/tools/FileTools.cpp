#include "FileTools.h"

#if ! JUCE_WINDOWS
#include <cstdio>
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

} // namespace tovel
