#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tovel
{

/** The held keys of the on-screen keyboard plus the key colours and lowest key a script sets.

    The audio thread updates the keys without the toolkit's keyboard lock: keys pressed on
    screen (the toolkit's noteOn and noteOff on another thread) reach the next block as injected
    messages.
*/
class CustomKeyboardState : public juce::MidiKeyboardState,
                            public SafeChangeBroadcaster,
                            private juce::MidiKeyboardState::Listener
{
public:
    static constexpr int numColouredKeys = 127;

    CustomKeyboardState();
    ~CustomKeyboardState() override;

    /** Keys 0..126 can be coloured; other numbers are ignored. Always triggers an update. */
    void setKeyColour (int keyNumber, juce::Colour c);
    juce::Colour getKeyColour (int keyNumber) const;

    void setLowestKeyToDisplay (int lowestKey) noexcept { lowestKeyToDisplay = lowestKey; }
    int getLowestKeyToDisplay() const noexcept { return lowestKeyToDisplay; }

    /** Receives the expression messages (channel pressure, controllers 1 and 74, pitch wheel)
        that pass the keyboard state. */
    class MidiMessageListener
    {
    public:
        virtual ~MidiMessageListener() = default;

        /** [audio thread] Must not allocate or lock for long. */
        virtual void handleExpressionMessage (const juce::MidiMessage& m) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (MidiMessageListener)
    };

    /** [message thread] Takes the listener lock. */
    void addMidiMessageListener (MidiMessageListener* l);
    void removeMidiMessageListener (MidiMessageListener* l);

    /** [message thread] The toolkit's note listeners are called on the audio thread without
        the toolkit's lock, so they join and leave under the listener lock the audio thread tries;
        these hide the toolkit's own. */
    void addListener (juce::MidiKeyboardState::Listener* l);
    void removeListener (juce::MidiKeyboardState::Listener* l);

    /** [message thread] The toolkit's, under the listener lock: the note listeners must never be
        called on two threads at once. Code that holds the state only as the toolkit's type (the
        toolkit's keyboard component) holds a ListenerEdit around its calls instead. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity);
    void noteOff (int midiChannel, int midiNoteNumber, float velocity);

    /** [message thread] Holds the listener lock while it lives, unless released: a scope around
        toolkit code that calls the note listeners through the toolkit's type, or the base of a
        component whose toolkit base joins or leaves them itself (put it before that base,
        release() it in the constructor's body and hold() it in the destructor's). */
    class ListenerEdit
    {
    public:
        explicit ListenerEdit (CustomKeyboardState& s) : lock (s.listenerLock) { hold(); }
        ~ListenerEdit() { release(); }

        void hold();
        void release();

    private:
        juce::CriticalSection& lock;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (ListenerEdit)
    };

    /** Note messages of blocks that meet a listener edit, kept for the next block. */
    static constexpr int maxDeferredMessages = 256;

    /** Messages that can wait for the next block at once. */
    static constexpr int maxInjectedMessages = 16;

    /** [any thread] Puts a short message at the start of the next block's MIDI (dropped when
        maxInjectedMessages already wait). Takes a spin lock; sysex is not supported. */
    void injectMessage (const juce::MidiMessage& m);

    /** [audio thread] Merges the keys pressed on screen (the injected messages), updates the
        held keys from the block's MIDI and passes expression messages to the listeners in the
        block's order among the notes (the last registered first). A block that meets a listener
        edit passes no expression and keeps its notes for the next block (dropped beyond
        maxDeferredMessages). No lock, no allocation while the buffer has room for the injected
        messages. */
    void processEngineMidi (juce::MidiBuffer& midi, int numSamples);

    /** [audio thread] Every held key of every channel released, without the toolkit's lock or
        its record of keys pressed on screen (which allocates). */
    void releaseAllKeys() noexcept;

private:
    // [audio thread] Only with the listener lock held.
    void processDeferred();
    void defer (const juce::MidiMessage& m) noexcept;

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    juce::SpinLock injectLock;
    std::array<juce::MidiMessage, maxInjectedMessages> injected;
    int numInjected = 0;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<MidiMessageListener>> expressionListeners;

    std::array<juce::MidiMessage, maxDeferredMessages> deferred;
    int numDeferred = 0;

    juce::Colour keyColours[numColouredKeys];
    int lowestKeyToDisplay = 40;
};

} // namespace tovel
