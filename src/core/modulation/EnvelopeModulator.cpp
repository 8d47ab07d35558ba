#include "core/modulation/EnvelopeModulator.h"

namespace tovel
{

namespace
{
const juce::Identifier monophonicProperty ("Monophonic");
const juce::Identifier retriggerProperty ("Retrigger");
const juce::Identifier bipolarProperty ("Bipolar");
const juce::Identifier intensityProperty ("Intensity");
} // namespace

EnvelopeModulator::EnvelopeModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, voices),
      VoiceModulation (m, voices),
      TimeModulation (m)
{
    addParameterName (monophonicProperty);
    addParameterName (retriggerProperty);
}

EnvelopeModulator::~EnvelopeModulator() = default;

void EnvelopeModulator::stopVoice (int) {}

float EnvelopeModulator::startVoice (int) { return 1.0f; }

void EnvelopeModulator::resetVoice (int) {}

bool EnvelopeModulator::shouldUpdateDisplayValue() const
{
    return isMonophonic() || lastStartedVoice == currentVoice;
}

float EnvelopeModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic: return isMonophonic() ? 1.0f : 0.0f;
        case Retrigger: return shouldRetrigger() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void EnvelopeModulator::setInternalAttribute (int index, float newValue)
{
    setBaseParameter (index, newValue);
}

void EnvelopeModulator::setBaseParameter (int index, float newValue)
{
    if (index == Monophonic)
    {
        monophonic.store (newValue > 0.5f, std::memory_order_relaxed);

        // The owning chain's handler files envelopes by this flag.
        notifyBypassListeners();
    }
    else if (index == Retrigger)
    {
        retrigger.store (newValue > 0.5f, std::memory_order_relaxed);
    }
}

float EnvelopeModulator::getDefaultValue (int index) const
{
    return index == Retrigger ? 1.0f : 0.0f;
}

void EnvelopeModulator::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);
    prepareControlRate (newSampleRate, samplesPerBlock);
    setIntensityRampLength (0.0);
}

void EnvelopeModulator::handleEvent (const TovelEvent& e)
{
    if (isMonophonic())
    {
        const auto note = (size_t) (e.getNoteNumber() & 127);

        if (e.isNoteOn())
        {
            if (! heldNotes[note])
            {
                heldNotes.set (note);
                ++numHeldNotes;
            }
        }
        else if (e.isNoteOff())
        {
            if (heldNotes[note])
            {
                heldNotes.reset (note);

                if (numHeldNotes > 0)
                    --numHeldNotes;
            }
        }
        else if (e.isAllNotesOff())
        {
            heldNotes.reset();
            numHeldNotes = 0;
        }
    }

    if (e.isAllNotesOff())
        resetAllVoices();
}

juce::ValueTree EnvelopeModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();

    if (! ProcessorHelpers::isChain (this))
    {
        v.setProperty (monophonicProperty, getAttribute (Monophonic), nullptr);
        v.setProperty (retriggerProperty, getAttribute (Retrigger), nullptr);

        if (getMode() != GainMode)
            v.setProperty (bipolarProperty, isBipolar(), nullptr);
    }

    v.setProperty (intensityProperty, getIntensity(), nullptr);
    return v;
}

void EnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    if (! ProcessorHelpers::isChain (this))
    {
        setAttribute (Monophonic, (float) v.getProperty (monophonicProperty, false), juce::dontSendNotification);
        setAttribute (Retrigger, (float) v.getProperty (retriggerProperty, false), juce::dontSendNotification);

        if (getMode() != GainMode)
            setIsBipolar ((bool) v.getProperty (bipolarProperty, true));
    }

    setIntensity ((float) v.getProperty (intensityProperty, 1.0f));
}

} // namespace tovel
