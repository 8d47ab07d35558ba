#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A bar that shows the tooltip of whatever the mouse is over inside the bar's ModalBaseWindow
    (the editor). A tooltip stays fully visible for 20 ticks after the mouse leaves its control,
    then fades out over 10 more; the panel that hosts the bar starts its 30 ms timer.
    [message thread] */
class TooltipBar : public juce::Component,
                   public juce::Timer
{
public:
    enum ColourIds
    {
        iconColour = 1,
        textColour = 16,
        backgroundColour = 256
    };

    static constexpr int timerIntervalMs = 30;

    TooltipBar();

    /** Looks up the component under the main mouse source (none while a button is held): a
        tooltip client with a tooltip inside this bar's window shows its text at once; anything
        else takes one step of the fade. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;

    /** With the icon the text starts 24 px further right. */
    void setShowInfoIcon (bool shouldShow);

    void setFont (const juce::Font& newFont);

    const juce::String& getTooltip() const noexcept { return tooltip; }

    /** 3 while a tooltip shows, down to 0 while it fades; drawing uses min (1, alpha). */
    float getAlpha() const noexcept { return alpha; }
    bool isFading() const noexcept { return fading; }

private:
    void fadeStep();

    juce::Font font;
    float alpha = 0.0f;
    bool showInfoIcon = true;
    juce::String tooltip;
    bool fading = false;

    // Fade steps taken since fading began: counting them keeps float rounding from adding a
    // step before the text is cleared.
    int fadeSteps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipBar)
};

} // namespace tovel
