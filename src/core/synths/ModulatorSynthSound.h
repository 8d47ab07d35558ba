#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** The base of every sound a sound generator plays: a toolkit sound that also answers for a
    velocity range.

    Simple generators answer true to note, channel and velocity; the sampler's sounds check their
    key and velocity ranges. [audio thread] The three queries must not allocate or lock.
*/
class ModulatorSynthSound : public juce::SynthesiserSound
{
public:
    ModulatorSynthSound() = default;
    ~ModulatorSynthSound() override = default;

    /** [audio thread] Whether a note-on of this velocity (0..127) may start the sound. */
    virtual bool appliesToVelocity (int midiVelocity) = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthSound)
};

} // namespace tovel
