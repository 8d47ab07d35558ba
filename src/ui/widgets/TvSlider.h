#pragma once

#include "MacroControlledObject.h"
#include "TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tovel
{

/** The engine's slider: it writes a module parameter while it is dragged (one undo step per
    drag), shows the value as its mode says (frequency, tempo division, percentage, pan side),
    takes a typed value on shift-click, returns to the parameter's default on double-click or
    alt-click, and opens the MIDI-learn and macro menu on a right-click, ctrl-click or a long
    press. [message thread] */
class TvSlider : public juce::Slider,
                 public MacroControlledObject,
                 public TouchAndHoldComponent,
                 public juce::Slider::Listener,
                 public juce::TextEditor::Listener
{
public:
    /** The script slider's mode list; numModes means no mode. */
    enum Mode
    {
        Frequency = 0,
        Decibel,
        Time,
        TempoSync,
        Linear,
        Discrete,
        Pan,
        NormalizedPercentage,
        numModes
    };

    TvSlider();
    ~TvSlider() override;

    /** Below 30 Hz one decimal ("20.0 Hz"), below 1000 Hz whole hertz ("500 Hz"), above that
        kilohertz with one decimal ("1.5 kHz"). [any thread] allocates */
    static juce::String getFrequencyText (float frequency);

    /** The text suffix of a mode: " Hz", " dB", " ms", "R" or "L" (by the pan value), "%", or
        none. */
    static juce::String getSuffixForMode (int mode, double panValue);

    //==============================================================================
    /** Binds the slider (see MacroControlledObject::setup), names it after the parameter, sets
        the widget colours, installs the main controller's look-and-feel and makes a
        double-click or alt-click return to the parameter's default. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Enables the slider unless locked by a read-only macro, then takes the parameter's
        value without a notification. Nothing without a module. */
    void updateValue (juce::NotificationType sendAttributeChange = juce::sendNotification) override;

    juce::NormalisableRange<double> getRange() const override { return normRange; }

    /** The mode the texts follow (numModes: none). */
    void setMode (int newMode) noexcept { mode = juce::jlimit (0, (int) numModes, newMode); }
    int getMode() const noexcept { return mode; }

    /** The range typed values must lie in and macros map into; also the slider's own range. */
    void setNormRange (juce::NormalisableRange<double> newRange);

    /** The text field of a typed value being entered, null otherwise. */
    juce::TextEditor* getInputEditor() const noexcept { return inputLabel.get(); }

    /** An owned look-and-feel (a filmstrip), installed on the slider; null goes back to the main
        controller's. */
    void setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel);

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void resized() override;

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;

    void touchAndHold (juce::Point<int> position) override;

private:
    /** Sets the typed value when it is a finite number inside the range (or the maximum). */
    void commitTypedValue();
    void removeInputEditor();
    bool isTwoValueStyle() const noexcept;

    std::unique_ptr<juce::TextEditor> inputLabel;
    // The text the entry opened with: committed unchanged it would write its rounding back.
    juce::String inputStartText;
    int mode = numModes;
    // The last value per mode; the last slot holds the value at the start of a drag.
    std::array<double, numModes + 1> modeValues {};
    juce::NormalisableRange<double> normRange;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
    bool pressPassedOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TvSlider)
};

} // namespace tovel
