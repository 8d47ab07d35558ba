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
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : expressionListeners)
        if (r.get() == l)
            return;

    expressionListeners.add (l);
}

void CustomKeyboardState::removeMidiMessageListener (MidiMessageListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = expressionListeners.size(); --i >= 0;)
        if (expressionListeners.getReference (i).get() == l)
            expressionListeners.remove (i);
}

void CustomKeyboardState::addListener (juce::MidiKeyboardState::Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    juce::MidiKeyboardState::addListener (l);
}

void CustomKeyboardState::removeListener (juce::MidiKeyboardState::Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    juce::MidiKeyboardState::removeListener (l);
}

void CustomKeyboardState::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (listenerLock);
    juce::MidiKeyboardState::noteOn (midiChannel, midiNoteNumber, velocity);
}

void CustomKeyboardState::noteOff (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (listenerLock);
    juce::MidiKeyboardState::noteOff (midiChannel, midiNoteNumber, velocity);
}

void CustomKeyboardState::ListenerEdit::hold()
{
    if (! held)
        lock.enter();

    held = true;
}

void CustomKeyboardState::ListenerEdit::release()
{
    if (held)
        lock.exit();

    held = false;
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

    // The message thread edits the listeners rarely: a block that meets an edit calls none of
    // them and leaves its notes to the next block.
    const juce::ScopedTryLock sl (listenerLock);

    if (sl.isLocked())
        processDeferred();

    const bool tellListeners = sl.isLocked() && ! expressionListeners.isEmpty();

    // Message by message, in the block's order, so a listener sees a note's expression after
    // the note: note-ons and -offs (velocity / 127) and controller 123 releasing a whole channel
    // update the keys one by one, as the toolkit's block call would take its lock on this
    // thread. Keys pressed on screen come in through the injected messages (handleNoteOn below).
    juce::ignoreUnused (numSamples);

    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();

        if (! sl.isLocked())
        {
            defer (m);
            continue;
        }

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

void CustomKeyboardState::processDeferred()
{
    for (int i = 0; i < numDeferred; ++i)
        processNextMidiEvent (deferred[(size_t) i]);

    numDeferred = 0;
}

void CustomKeyboardState::defer (const juce::MidiMessage& m) noexcept
{
    // Only what changes the held keys; a short message copies without allocating.
    if ((m.isNoteOnOrOff() || m.isAllNotesOff()) && numDeferred < maxDeferredMessages)
        deferred[(size_t) numDeferred++] = m;
}

void CustomKeyboardState::releaseAllKeys() noexcept
{
    const RealtimeContext::Scope realtime;
    const juce::ScopedTryLock sl (listenerLock);

    if (sl.isLocked())
        processDeferred();

    for (int channel = 1; channel <= 16; ++channel)
    {
        if (! sl.isLocked())
        {
            defer (juce::MidiMessage::allNotesOff (channel));
            continue;
        }

        for (int note = 0; note < 128; ++note)
            if (isNoteOn (channel, note))
                processNextMidiEvent (juce::MidiMessage::noteOff (channel, note));
    }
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
