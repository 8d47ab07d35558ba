#pragma once

#include "AudioDisplayComponent.h"

#include "sampler/ModulatorSamplerSound.h"

namespace tovel
{

/** The sampler's sound display: four areas over the sample of one sound (0 play range, 1 start
    modulation, 2 loop range, shown only while the loop is on, 3 loop crossfade), a marker at the
    current sample-start position and a "Monolith" badge for sounds from a monolith file.

    Threads: [message thread] everything.
*/
class SamplerSoundWaveform : public AudioDisplayComponent
{
public:
    SamplerSoundWaveform();
    ~SamplerSoundWaveform() override;

    /** Least form until the sampler editor's sound selection is built: shows the sound's length
        (no waveform) and reads its ranges. Null shows nothing. */
    void setSoundToDisplay (const ModulatorSamplerSound* sound);

    void syncRangesFromModel (SampleArea* areaToSkip) override;

    /** The sample rate of the shown sound (44.1 kHz without one). */
    double getDisplaySampleRate() const override;

    /** The sample-start position in [0, 1], -1 for none. */
    void setSampleStartPosition (double s) noexcept { sampleStartPosition = s; }

    /** Set by the scripted waveform wrapper: no monolith badge there. */
    void setIsOnInterface (bool shouldBeOnInterface) noexcept { onInterface = shouldBeOnInterface; }

    void paint (juce::Graphics& g) override;

private:
    juce::WeakReference<ModulatorSamplerSound> currentSound;
    double sampleStartPosition = -1.0;
    bool onInterface = false;

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundWaveform)
};

} // namespace tovel
