#include "core/events/CustomKeyboardState.h"

#include "tools/RealtimeContext.h"

namespace tovel
{

CustomKeyboardState::CustomKeyboardState() : SafeChangeBroadcaster ("Keyboard State")
{
    for (auto& c : keyColours)
        c = juce::Colours::transparentBlack;

    addListener (this);
}

CustomKeyboardState::~CustomKeyboardState()
{
    removeListener (this);
}

void CustomKeyboardState::setKeyColour (int keyNumber, juce::Colour c)
{
    if (juce::isPositiveAndBelow (keyNumber, numColouredKeys))
        keyColours[keyNumber] = c;

    sendChangeMessage();
}

juce::Colour CustomKeyboardState::getKeyColour (int keyNumber) const
{
    if (juce::isPositiveAndBelow (keyNumber, numColouredKeys))
        return keyColours[keyNumber];

    return juce::Colours::transparentBlack;
}

void CustomKeyboardState::addMidiMessageListener (MidiMessageListener* l)
{
    const juce::ScopedLock sl (expressionLock);

    for (auto& r : expressionListeners)
        if (r.get() == l)
            return;

    expressionListeners.add (l);
}

void CustomKeyboardState::removeMidiMessageListener (MidiMessageListener* l)
{
    const juce::ScopedLock sl (expressionLock);

    for (int i = expressionListeners.size(); --i >= 0;)
        if (expressionListeners.getReference (i).get() == l)
            expressionListeners.remove (i);
}

void CustomKeyboardState::injectMessage (const juce::MidiMessage& m)
{
    jassert (! m.isSysEx());

    const juce::SpinLock::ScopedLockType sl (injectLock);

    if (numInjected < maxInjectedMessages)
        injected[(size_t) numInjected++] = m;
}

void CustomKeyboardState::processEngineMidi (juce::MidiBuffer& midi, int numSamples)
{
    // The keys this block changes are the engine's own, not keys pressed on screen.
    const RealtimeContext::Scope realtime;

    {
        // A waiting writer is rare and short; the messages wait one more block rather than the
        // audio thread spinning.
        const juce::SpinLock::ScopedTryLockType sl (injectLock);

        if (sl.isLocked() && numInjected > 0)
        {
            for (int i = 0; i < numInjected; ++i)
                midi.addEvent (injected[(size_t) i], 0);

            numInjected = 0;
        }
    }

    // The message thread edits the list rarely: a block that meets an edit does without.
    const juce::ScopedTryLock sl (expressionLock);
    const bool tellListeners = sl.isLocked() && ! expressionListeners.isEmpty();

    // Message by message, in the block's order, so a listener sees a note's expression after
    // the note: note-ons and -offs (velocity / 127) and controller 123 releasing a whole channel
    // update the keys one by one, as the toolkit's block call would take its lock on this
    // thread. Keys pressed on screen come in through the injected messages (handleNoteOn below).
    juce::ignoreUnused (numSamples);

    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();

        if (tellListeners)
        {
            const bool isExpression = m.isChannelPressure() || m.isPitchWheel() || (m.isController() && (m.getControllerNumber() == 74 || m.getControllerNumber() == 1));

            if (isExpression)
                for (int i = expressionListeners.size(); --i >= 0;)
                    if (auto* l = expressionListeners.getReference (i).get())
                        l->handleExpressionMessage (m);
        }

        processNextMidiEvent (m);
    }
}

void CustomKeyboardState::releaseAllKeys() noexcept
{
    const RealtimeContext::Scope realtime;

    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (isNoteOn (channel, note))
                processNextMidiEvent (juce::MidiMessage::noteOff (channel, note));
}

void CustomKeyboardState::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // A key pressed on screen (the engine's own keys come from the audio thread).
    if (! RealtimeContext::isActiveOnThisThread())
        injectMessage (juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity));
}

void CustomKeyboardState::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (! RealtimeContext::isActiveOnThisThread())
        injectMessage (juce::MidiMessage::noteOff (midiChannel, midiNoteNumber, velocity));
}

} // namespace tovel
