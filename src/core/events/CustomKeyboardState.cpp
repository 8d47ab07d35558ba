#include "core/events/CustomKeyboardState.h"

namespace tovel
{

CustomKeyboardState::CustomKeyboardState() : SafeChangeBroadcaster ("Keyboard State")
{
    for (auto& c : keyColours)
        c = juce::Colours::transparentBlack;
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

    {
        const juce::ScopedLock sl (expressionLock);

        if (! expressionListeners.isEmpty())
        {
            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();

                const bool isExpression = m.isChannelPressure() || m.isPitchWheel() || (m.isController() && (m.getControllerNumber() == 74 || m.getControllerNumber() == 1));

                if (! isExpression)
                    continue;

                for (int i = expressionListeners.size(); --i >= 0;)
                    if (auto* l = expressionListeners.getReference (i).get())
                        l->handleExpressionMessage (m);
            }
        }
    }

    // Note-ons and -offs (velocity / 127), controller 123 releasing a whole channel, and the keys
    // pressed on screen spread over the block: the toolkit's keyboard state does exactly this.
    processNextMidiBuffer (midi, 0, numSamples, true);
}

} // namespace tovel
