#pragma once

#include "KeyboardBase.h"
#include "core/events/CustomKeyboardState.h"
#include "tools/BoundedMpscQueue.h"
#include "tools/LockfreeAsyncUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tovel
{

class MainController;

/** A touch keyboard for MPE playing: 24 equally wide keys from the low key; every touch plays
    on a channel of its own and dragging it sends pitch bend (across), controller 74 (up and
    down) and channel pressure. Every sounding note, touched or arriving from outside, shows as a
    block with a line from where it started to where it is now.

    Threads: the keyboard state's callbacks may come from the audio thread; they only push a copy
    of the message into a lock-free queue and trigger the lock-free updater. The notes are read
    and written on the message thread only (draining the queue, the mouse, painting). */
class MPEKeyboard : public juce::Component,
                    public juce::MidiKeyboardState::Listener,
                    public CustomKeyboardState::MidiMessageListener,
                    public LockfreeAsyncUpdater,
                    public juce::Button::Listener,
                    public KeyboardBase
{
public:
    static constexpr int numKeys = 24;
    static constexpr int queueCapacity = 1024;
    static constexpr int maxNotes = 255;

    /** One sounding note. */
    struct Note
    {
        bool isFromTouch = false;
        int touchIndex = -1;
        int channel = 1;
        int noteNumber = -1;
        int slide = 64;
        int bend = 8192;
        int velocity = 0;
        int lift = 0;
        int pressure = 0;
        int startX = 0, startY = 0;
        int currentX = 0, currentY = 0;
    };

    /** The keyboard's drawing, which a scripted look-and-feel can take over. */
    class MPEKeyboardLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        virtual void drawKeyboard (MPEKeyboard& keyboard, juce::Graphics& g) = 0;
        virtual void drawNote (MPEKeyboard& keyboard, const Note& note, juce::Graphics& g, juce::Rectangle<float> keyArea) = 0;
    };

    /** Colour 0 fills the background, 1 marks the keys, 2 the notes and 3 their lines. */
    class DefaultLookAndFeel : public MPEKeyboardLookAndFeel
    {
    public:
        void drawKeyboard (MPEKeyboard& keyboard, juce::Graphics& g) override;
        void drawNote (MPEKeyboard& keyboard, const Note& note, juce::Graphics& g, juce::Rectangle<float> keyArea) override;
    };

    /** [message thread] Registers with the main controller's keyboard state. */
    explicit MPEKeyboard (MainController* mc);
    ~MPEKeyboard() override;

    bool isMpeStyle() const override { return true; }
    void setLowestShownKey (int noteNumber) override;
    float getKeyWidthPixels() const override { return (float) getWidth() / (float) numKeys; }
    bool getShowsOctaveLabels() const override { return showOctaveLabels; }
    int getLowKey() const override { return lowKey; }
    int getHighKey() const override { return lowKey + numKeys; }
    bool getUsesImageKeys() const override { return false; }
    float getBlackKeyLengthRatio() const override { return 0.5f; }
    bool getToggleMode() const override { return false; }
    int getChannel() const override { return -1; }
    void setUsesImageKeys (bool) override {}
    void setKeyRange (int lowKey, int) override { setLowestShownKey (lowKey); }
    void setKeyWidthPixels (float) override {}
    void setShowsOctaveLabels (bool shouldShowLabels) override { showOctaveLabels = shouldShowLabels; }
    void setBlackKeyLengthRatio (float) override {}
    void setToggleMode (bool) override {}
    void setChannel (int) override {}
    void setDrawingStyle (bool, bool) override {}
    bool getUsesVectorStyle() const override { return true; }
    bool getUsesFlatStyle() const override { return false; }

    /** [message thread] The member channels of the MPE zone, each clamped into 1..16, the end at
        least the start; the next touch plays on the start channel. */
    void setChannelRange (int startChannel, int endChannel);
    juce::Range<int> getChannelRange() const noexcept { return { channelStart, channelEnd }; }
    int getNextChannel() const noexcept { return nextChannel; }

    /** [message thread] The sounding notes, in the order they started. */
    int getNumNotes() const noexcept { return numNotes; }
    const Note& getNote (int index) const noexcept { return notes[(size_t) index]; }

    /** The key's area: the full height for white keys, half of it for black ones; empty for a
        note outside the shown keys. */
    juce::Rectangle<float> getKeyArea (int noteNumber) const;

    /** [any thread] Wait-free; no allocation. A full queue drops the message. */
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleExpressionMessage (const juce::MidiMessage& m) override;

    /** [message thread] Applies every queued message, then repaints. */
    void handleAsyncUpdate() override;

    /** The "OctaveUp" button raises the low key by an octave (at most to 108), the other lowers
        it (at least to 0). */
    void buttonClicked (juce::Button* b) override;

    juce::TextButton& getOctaveUpButton() noexcept { return octaveUp; }
    juce::TextButton& getOctaveDownButton() noexcept { return octaveDown; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void push (const juce::MidiMessage& m) noexcept;
    void apply (const juce::MidiMessage& m);
    bool addNote (const Note& n);
    void removeNoteAt (int index);
    static int pressureOf (float pressure);

    CustomKeyboardState& state;
    BoundedMpscQueue<juce::MidiMessage> queue { (size_t) queueCapacity };
    std::array<Note, maxNotes> notes;
    int numNotes = 0;

    int channelStart = 2, channelEnd = 16;
    int nextChannel = 1;
    int lowKey = 36;
    bool showOctaveLabels = false;

    juce::TextButton octaveUp { "OctaveUp" }, octaveDown { "OctaveDown" };
    DefaultLookAndFeel defaultLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEKeyboard)
};

} // namespace tovel
