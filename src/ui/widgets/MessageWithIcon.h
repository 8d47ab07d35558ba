#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's markdown renderer reaches the widgets: the message is laid out
// as plain text.
/** The icon-and-message component of the engine's alert windows: the icon of its kind (0 info,
    1 warning, 2 question, 3 error) beside the message. [message thread] */
class MessageWithIcon : public juce::Component
{
public:
    /** Sizes itself to the message at its default width. laf may be null (the component then
        uses its parent's look-and-feel). */
    MessageWithIcon (int iconKind, juce::LookAndFeel* laf, const juce::String& message);

    const juce::String& getMessage() const noexcept { return message; }
    int getIconKind() const noexcept { return iconKind; }

    void paint (juce::Graphics& g) override;

private:
    static constexpr int defaultWidth = 400, iconSize = 40, gap = 12;

    juce::AttributedString createText() const;

    const int iconKind;
    const juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageWithIcon)
};

} // namespace tovel
