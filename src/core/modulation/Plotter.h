#pragma once

#include "core/modulation/Modulation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

/** The recent history of a modulation signal as a filled curve over one, two or four seconds,
    with value labels, a hover read-out and a freeze switch.

    The audio thread pushes values into a single-producer, single-consumer ring; the 30 ms timer
    moves them into the display history and rebuilds the curve. The ring's positions are atomics;
    the values never wrap onto unread ones (a full ring drops what does not fit).

    The font and the popup menu's look come from the interface layer (setStyle), so the core
    includes nothing above it. [message thread] unless marked otherwise.
*/
class Plotter : public juce::Component,
                public juce::SettableTooltipClient,
                public juce::Timer
{
public:
    static constexpr int defaultCapacity = 8192;

    /** Values per second of display. */
    static constexpr int valuesPerSecond = 5512;

    enum ColourIds
    {
        upperFillColour = 1,
        lowerFillColour = 2,
        textColour = 3,
        backgroundColour = 256
    };

    enum MenuIds
    {
        oneSecond = 1,
        twoSeconds = 2,
        fourSeconds = 4,
        freeze = 1024
    };

    /** What the interface layer hands in: the label font and the popup menu's look. */
    struct Style
    {
        virtual ~Style() = default;
        virtual juce::Font getFont() = 0;
        virtual juce::LookAndFeel* getPopupLookAndFeel() = 0;
    };

    /** Installs the style every plotter made afterwards takes (null: the toolkit's). Not owned;
        it must outlive the plotters. */
    static void setStyle (Style* newStyle) noexcept;

    /** Uninstalls the style when it is the installed one. */
    static void clearStyle (Style* oldStyle) noexcept;

    /** May allocate: the ring and the display history. */
    explicit Plotter (int capacity = defaultCapacity);
    ~Plotter() override;

    /** The mode whose values the display shows: gain unipolar, pitch logarithmic, pan bipolar. */
    void setMode (Modulation::Mode newMode) noexcept { mode = newMode; }
    Modulation::Mode getMode() const noexcept { return mode; }

    /** The text of a displayed value (labels and read-out); an empty one gives the percentage. */
    void setYConverter (const std::function<juce::String (float)>& converter) { yConverter = converter; }
    const std::function<juce::String (float)>& getYConverter() const noexcept { return yConverter; }
    juce::String convertValue (float v) const;

    /** [audio thread, wait-free] Appends as many of the values as fit; returns how many did. */
    int pushValues (const float* values, int numValues) noexcept;

    /** [message thread, wait-free] Takes up to maxValues pushed values, oldest first. */
    int popValues (float* destination, int maxValues) noexcept;

    int getCapacity() const noexcept { return capacity; }

    /** The number of pushed values not yet taken. */
    int getNumReady() const noexcept;

    /** Moves the waiting values into the history and rebuilds the curve (the timer's tick). */
    void rebuildPath();

    /** A popup menu choice: "Freeze" toggles running, 1, 2 or 4 seconds resize the history. */
    void performMenuAction (int result);

    /** The popup menu as the right click shows it. */
    juce::PopupMenu createMenu() const;

    bool isRunning() const noexcept { return running; }
    int getDisplayLength() const noexcept { return displayBuffer.getNumSamples(); }
    const juce::Path& getPath() const noexcept { return path; }
    juce::Point<int> getHoverPosition() const noexcept { return hoverPosition; }

    /** The read-out's text at the hover position (empty with no hover). */
    juce::String getHoverText() const;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    friend class Modulation;

    // The modulation that feeds this plotter; the link and its lock are Modulation's.
    Modulation* attachedTo = nullptr;

    const int capacity;
    std::unique_ptr<float[]> ring;
    std::atomic<int> readPosition { 0 }, writePosition { 0 };

    Modulation::Mode mode = Modulation::GainMode;
    std::function<juce::String (float)> yConverter;

    juce::Font font;
    juce::Path path;
    juce::Point<int> hoverPosition;
    bool hoverFrozen = false;
    bool running = true;
    juce::AudioSampleBuffer displayBuffer { 1, valuesPerSecond };
    int displayWritePosition = 0;

    JUCE_DECLARE_NON_COPYABLE (Plotter)
};

} // namespace tovel
