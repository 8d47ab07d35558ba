#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the streaming sounds are built: the file and its missing flag.
/** One streamed sample file (one microphone position of a sampler sound). Shared by the sounds
    that use the same file. */
class StreamingSamplerSound : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StreamingSamplerSound>;

    /** [loader thread] Marks the sound missing when the file does not exist. */
    explicit StreamingSamplerSound (const juce::File& f) : file (f) { checkFileReference(); }

    const juce::File& getFile() const noexcept { return file; }

    /** Set when the file did not exist at the last check. */
    bool isMissing() const noexcept { return missing.load(); }

    /** [loader thread] Looks at the file again. */
    void checkFileReference() { missing.store (!file.existsAsFile()); }

private:
    juce::File file;
    std::atomic<bool> missing{false};
};

} // namespace tovel
