#pragma once

#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"
#include "tv_modules/modulators/GlobalModulator.h"

namespace tovel
{

/** A modulator that connects to a global VoiceStartModulator (eg. Velocity).

    Returns the start value that a voice-start source of the global modulator container
    stored for the note's number at its last note-on, through the table when "UseTable" is on
    and inverted when "Inverted" is on; 1.0 while not connected or for note numbers of 128 and
    above.

    Threads: calculateVoiceStartValue runs on the audio thread, reads the container without a
    lock and allocates nothing.
*/
class GlobalVoiceStartModulator : public ChildlessVoiceStartModulator,
                                  public GlobalModulator
{
public:
    /** [message or loading thread] May allocate. */
    GlobalVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~GlobalVoiceStartModulator() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Global Voice Start Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global VoiceStartModulator (eg. Velocity)."; }

    ModulatorType getModulatorType() const override { return VoiceStart; }

    /** "UseTable" is on when the value is not 0, "Inverted" above 0.5. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override { setFlagAttribute (index, newValue, false); }
    float getAttribute (int index) const override { return getFlagAttribute (index); }
    juce::Range<float> getAttributeRange (int index) const override { return getFlagAttributeRange (index); }

    /** [audio thread] See the class description. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    JUCE_DECLARE_NON_COPYABLE (GlobalVoiceStartModulator)
};

} // namespace tovel
