#pragma once

#include "StreamingSamplerSound.h"

namespace tovel
{

// Least form until the sampler's sounds are built: the microphone positions and their state.
/** A sound of the sampler: one streamed sample per microphone position (a slot may be empty). */
class ModulatorSamplerSound : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSamplerSound>;

    /** One entry per microphone position, in order; null entries are empty slots. */
    explicit ModulatorSamplerSound (const juce::ReferenceCountedArray<StreamingSamplerSound>& samples) : soundArray (samples) {}

    int getNumMultiMicSamples() const noexcept { return soundArray.size(); }
    StreamingSamplerSound* getReferenceToSound (int micPosition) const { return soundArray[micPosition].get(); }

    /** True when a microphone position has no sample or its sample is missing. [any thread] */
    bool isMissing() const noexcept
    {
        for (auto* s : soundArray)
            if (s == nullptr || s->isMissing())
                return true;

        return false;
    }

private:
    juce::ReferenceCountedArray<StreamingSamplerSound> soundArray;
};

} // namespace tovel
