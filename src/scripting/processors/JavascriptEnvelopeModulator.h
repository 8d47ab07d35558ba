#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/controller/JavascriptProcessor.h"

#include <bitset>

namespace tovel
{

// Placeholder until the script envelope is built: it reports its type and holds each voice unchanged until its note-off.
/** Creates a scriptable polyphonic modulation signal. */
class JavascriptEnvelopeModulator : public JavascriptProcessor,
                                    public EnvelopeModulator
{
public:
    /** [message thread or loading thread] May allocate. */
    JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m),
          EnvelopeModulator (mc, id, numVoices, m)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ScriptEnvelopeModulator");
        return typeId;
    }

    juce::String getName() const override { return "Script Envelope Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable polyphonic modulation signal."; }

    /** [audio thread] A voice plays from its start to its note-off. */
    bool isPlaying (int voiceIndex) const override { return juce::isPositiveAndBelow (voiceIndex, 256) && playing[(size_t) voiceIndex]; }

    float startVoice (int voiceIndex) override
    {
        if (juce::isPositiveAndBelow (voiceIndex, 256))
            playing[(size_t) voiceIndex] = true;

        return 1.0f;
    }

    void stopVoice (int voiceIndex) override
    {
        if (juce::isPositiveAndBelow (voiceIndex, 256))
            playing[(size_t) voiceIndex] = false;
    }

    void resetVoice (int voiceIndex) override { stopVoice (voiceIndex); }

    ModulatorState* createModulatorState (int voiceIndex) override { return new ModulatorState (voiceIndex); }

    /** [audio thread] Raw values that leave the voice unchanged in this mode. */
    void calculateBlock (int startIndex, int numValues) override
    {
        if (auto* values = getCalculatedValues())
            juce::FloatVectorOperations::fill (values + startIndex, (getMode() == GainMode ? 1.0f : (isBipolar() ? 0.5f : 0.0f)), numValues);
    }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

private:
    std::bitset<256> playing;
};

} // namespace tovel
