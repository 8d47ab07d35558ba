/*
 * Holds one float per voice plus the value of the latest note-on. handleEvent has to run before
 * startVoice for the same note, because startVoice copies whatever was computed last: after two
 * note-ons in a row, only the second value is left to hand out.
 */
#include "core/modulation/VoiceStartModulator.h"

namespace tovel
{

namespace
{
// Lies outside the raw range 0..1, so a cleared voice can be told from one that holds a value.
constexpr float resetVoiceValue = -1.0f;
}

//==============================================================================
VoiceStartModulator::VoiceStartModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, voices),
      VoiceModulation (m, voices),
      voiceValues (new float[(size_t) juce::jmax (1, voices)])
{
    std::fill (voiceValues.get(), voiceValues.get() + juce::jmax (1, voices), 1.0f);
}

VoiceStartModulator::~VoiceStartModulator() = default;

float VoiceStartModulator::startVoice (int voiceIndex)
{
    // With 8 voices the indices 0 to 7 are stored; 8 or -1 still returns the value but writes
    // nothing.
    if (! juce::isPositiveAndBelow (voiceIndex, getNumVoices()))
    {
        jassertfalse; // a voice index outside the owner's polyphony
        return unsavedValue;
    }

    // unsavedValue is not cleared, so several voices started by one note-on get the same value.
    voiceValues[(size_t) voiceIndex] = unsavedValue;
    return unsavedValue;
}

void VoiceStartModulator::resetVoice (int voiceIndex)
{
    if (juce::isPositiveAndBelow (voiceIndex, getNumVoices()))
        voiceValues[(size_t) voiceIndex] = resetVoiceValue;
}

float VoiceStartModulator::getVoiceStartValue (int voiceIndex) const
{
    // An index outside the voices reads as 1, whereas a cleared voice reads as -1.
    if (! juce::isPositiveAndBelow (voiceIndex, getNumVoices()))
        return 1.0f;

    return voiceValues[(size_t) voiceIndex];
}

void VoiceStartModulator::handleEvent (const TovelEvent& e)
{
    if (e.isNoteOn())
        unsavedValue = calculateVoiceStartValue (e);
}

void VoiceStartModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
}

juce::ValueTree VoiceStartModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    ModulationStateHelpers::exportIntensityAndPolarity (*this, v);
    return v;
}

void VoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    ModulationStateHelpers::restoreIntensityAndPolarity (*this, v);
}

} // namespace tovel
