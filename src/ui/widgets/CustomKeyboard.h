#pragma once

#include "CustomKeyboardLookAndFeel.h"
#include "KeyboardBase.h"
#include "core/events/CustomKeyboardState.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace tovel
{

class MainController;
/** The instrument's on-screen piano, bound to the main controller's keyboard state: clicks play
    the engine, notes from anywhere light the keys, scripts colour keys. Adds bitmap, vector and
    flat drawing, key images from the image pool, a toggle mode, octave labels and a playable
    range of at most 128 notes. [message thread] */
class CustomKeyboard : private CustomKeyboardState::ListenerEdit,
                       public juce::MidiKeyboardComponent,
                       public SafeChangeListener,
                       public juce::Button::Listener,
                       public KeyboardBase
{
public:
    explicit CustomKeyboard (MainController* mc);
    ~CustomKeyboard() override;

    /** Sees mouse-down (true) and mouse-up (false) first; returning true consumes the event. */
    std::function<bool (const juce::MouseEvent&, bool isDown)> mouseCallback;

    bool isMpeStyle() const override { return false; }
    void setLowestShownKey (int noteNumber) override;
    float getKeyWidthPixels() const override { return getKeyWidth(); }
    bool getShowsOctaveLabels() const override { return showOctaveNumber; }
    int getLowKey() const override { return lowKey; }
    int getHighKey() const override { return hiKey; }
    bool getUsesImageKeys() const override { return useCustomGraphics; }
    float getBlackKeyLengthRatio() const override { return getBlackNoteLengthProportion(); }
    bool getToggleMode() const override { return toggleMode; }
    int getChannel() const override { return getMidiChannel(); }

    /** Loads "{PROJECT_FOLDER}keyboard/up_<i>.png" and ".../down_<i>.png" for the twelve pitch
        classes from the image pool; the first image that is missing turns image keys off. */
    void setUsesImageKeys (bool shouldUseImageKeys) override;

    /** The low key is kept in 0..100 and the high key in 10..128; the keys shown never leave
        0..127 and never run backwards. */
    void setKeyRange (int lowKey, int highKey) override;
    void setKeyWidthPixels (float widthInPixels) override;
    void setShowsOctaveLabels (bool shouldShowLabels) override { showOctaveNumber = shouldShowLabels; }
    void setBlackKeyLengthRatio (float ratio) override;
    void setToggleMode (bool shouldToggle) override { toggleMode = shouldToggle; }

    /** Plays on the channel clamped to 1..16 (keys held on the old one are released first) and
        shows the keys of the channel it plays. */
    void setChannel (int midiChannel) override;
    void setKeyboardChannel (int channel) override;

    /** Flat style clears the white-note fill and makes the keyboard transparent. */
    void setDrawingStyle (bool useVectorStyle, bool useFlatStyle) override;
    bool getUsesVectorStyle() const override { return laf.useVectorGraphics; }
    bool getUsesFlatStyle() const override { return laf.useFlatStyle; }

    CustomKeyboardLookAndFeel& getKeyboardLookAndFeel() noexcept { return laf; }

    /** "OctaveUp" moves the shown range an octave up, any other button an octave down. */
    void buttonClicked (juce::Button* b) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void colourChanged() override;

protected:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour,
                        juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    bool mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent& e) override;

private:
    bool callMouseCallback (const juce::MouseEvent& e, bool isDown);
    void updateOpacity();
    void setClampedRange (int low, int high);
    CustomKeyboardLookAndFeelBase& getDrawingLookAndFeel();

    MainController* mc;
    CustomKeyboardState& state;
    CustomKeyboardLookAndFeel laf;

    juce::Image upImages[12], downImages[12];

    /** The key's image of the pool, stretched over the key. */
    void drawKeyImage (juce::Graphics& g, juce::Rectangle<int> r, int midiNoteNumber, bool isDown) const;

    bool useCustomGraphics = false;
    bool showOctaveNumber = false;
    bool toggleMode = false;
    int lowKey = 12, hiKey = 127;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomKeyboard)
};

} // namespace tovel
