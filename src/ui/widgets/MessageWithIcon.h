#pragma once

#include "ui/markdown/MarkdownStyleData.h"
#include "ui/widgets/MarkdownTextView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The body of the engine's alert windows: the icon of its type on the left (74 x 82; 0 info,
    1 warning, 2 question, 3 error, any other type none) and the message on the right, rendered
    as markdown (through MarkdownTextView: plain text in a process without the renderer). A
    look-and-feel that implements MessageWithIcon::LookAndFeelMethods supplies the style, the
    icon and the drawing. [message thread] */
class MessageWithIcon : public juce::Component
{
public:
    enum IconType
    {
        Info = 0,
        Warning,
        Question,
        Error
    };

    /** The drawing interface of the message; the defaults are the engine's own look. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** The icon at (0, 0), the message in the bounds right of it. */
        virtual void paintMessage (MessageWithIcon& m, juce::Graphics& g);

        /** The renderer's default style with size 14 and white at alpha 0.8 (the fonts are the
            window's). */
        virtual MarkdownStyleData getAlertWindowMarkdownStyleData();

        /** The embedded 74 x 82 icon of the type; a null image for any other type. */
        virtual juce::Image createIcon (int iconType);
    };

    /** The message is sized to be at most 600 px wide beside the icon and as high as its text
        or the icon. laf gives the fonts (and, when it implements LookAndFeelMethods, style and
        icon); it may be null. */
    MessageWithIcon (int iconType, juce::LookAndFeel* laf, const juce::String& message);

    int getIconType() const noexcept { return iconType; }
    const juce::String& getMessage() const noexcept { return message; }
    const MarkdownStyleData& getStyle() const noexcept { return style; }
    const juce::Image& getImage() const noexcept { return image; }

    /** The height of the laid-out message at a width. */
    float getTextHeightForWidth (float width) const;

    /** Draws the message into an area. */
    void drawText (juce::Graphics& g, juce::Rectangle<float> area) const;

    void paint (juce::Graphics& g) override;

    static constexpr int maxTextWidth = 600;

private:
    const int iconType;
    const juce::String message;
    LookAndFeelMethods defaultMethods;
    MarkdownStyleData style;
    juce::Image image;
    std::unique_ptr<MarkdownTextView> renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageWithIcon)
};

} // namespace tovel
