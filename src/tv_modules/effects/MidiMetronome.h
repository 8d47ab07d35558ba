#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

class MidiPlayer;

/** Adds a synthesized click whenever the MIDI player it follows passes a beat: a decaying sine
    burst (an octave higher on the first beat of a bar) mixed with noise. The player is chosen
    by "PlayerID" in the restored state.
*/
class MidiMetronome : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Enabled = 0,
        Volume,
        NoiseAmount,
        numAttributes
    };

    /** [message or loading thread] May allocate. */
    MidiMetronome (MainController* mc, const juce::String& id);
    ~MidiMetronome() override;

    const juce::Identifier getTypeId() const override { return "MidiMetronome"; }
    juce::String getName() const override { return "MidiMetronome"; }
    juce::String getDescription() const override { return "A simple metronome that connects to a MIDI player."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** [audio thread] Adds the click to channels 0 and 1. No allocation. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [message thread] Follows the player (null disconnects). */
    void setPlayer (MidiPlayer* newPlayer);
    MidiPlayer* getPlayer() const;

private:
    juce::WeakReference<Processor> player;
    float envelope = 0.0f;
    int lastBeat = -1;
    float noiseAmount = 0.5f;
    float gain = 0.25f;
    bool enabled = false;
    double beatPosition = 0.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    int nominator = 4;
    int denominator = 4;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (MidiMetronome)
};

} // namespace tovel
