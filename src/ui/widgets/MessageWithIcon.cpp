/*
 * Sizes an alert message once, in the constructor, and paints it through a look-and-feel. The
 * constructor settles style and icon, passes style and text to the renderer and derives the
 * component's size from the measured height. Painting goes out and back: paint() picks a
 * LookAndFeelMethods, whose paintMessage calls drawText on the message.
 */
#include "MessageWithIcon.h"

#include "EmbeddedLookAndFeelData.h"

namespace tovel
{

void MessageWithIcon::LookAndFeelMethods::paintMessage (MessageWithIcon& m, juce::Graphics& g)
{
    // Goes through the virtual createIcon, so overriding that alone also changes the painted icon.
    const auto icon = createIcon (m.getIconType());

    if (icon.isValid())
        g.drawImageAt (icon, 0, 0);

    g.setColour (juce::Colour (0xff999999));
    // A null icon has width 0, so the text then gets the full bounds.
    m.drawText (g, m.getLocalBounds().withTrimmedLeft (icon.getWidth()).toFloat());
}

MarkdownStyleData MessageWithIcon::LookAndFeelMethods::getAlertWindowMarkdownStyleData()
{
    MarkdownStyleData s;
    s.fontSize = 14.0f;
    s.textColour = juce::Colours::white.withAlpha (0.8f);
    return s;
}

juce::Image MessageWithIcon::LookAndFeelMethods::createIcon (int type)
{
    using namespace lookandfeeldata;

    switch (type)
    {
        case Info: return juce::ImageCache::getFromMemory (alertInfo, (int) alertInfoSize);
        case Warning: return juce::ImageCache::getFromMemory (alertWarning, (int) alertWarningSize);
        case Question: return juce::ImageCache::getFromMemory (alertQuestion, (int) alertQuestionSize);
        case Error: return juce::ImageCache::getFromMemory (alertError, (int) alertErrorSize);
        default: return {};
    }
}

MessageWithIcon::MessageWithIcon (int type, juce::LookAndFeel* laf, const juce::String& m) : iconType (type),
                                                                                             message (m),
                                                                                             renderer (MarkdownTextView::create())
{
    image = defaultMethods.createIcon (iconType);
    style = defaultMethods.getAlertWindowMarkdownStyleData();

    if (laf != nullptr)
    {
        setLookAndFeel (laf);
        style.f = laf->getAlertWindowFont();
        style.boldFont = laf->getAlertWindowTitleFont();
        // Without the flag the renderer would derive its bold face from the alert font and the
        // window's title font would never show.
        style.useSpecifiedBoldFont = true;

        // The style is replaced as a whole here, including the fonts just taken from laf.
        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (laf))
        {
            style = methods->getAlertWindowMarkdownStyleData();
            image = methods->createIcon (iconType);
        }
    }

    // The style goes in before the text, as the renderer's interface requires.
    renderer->setStyleData (style);
    renderer->setMarkdownText (message, nullptr);

    // The text's unwrapped width plus 30 is capped at 600: 200 gives 230, 900 gives 600 and wraps.
    // With a 74 x 82 icon and text 20 high, the first case ends up 304 x 82.
    const float w = juce::jmin ((float) maxTextWidth, style.getFont().getStringWidthFloat (message) + 30.0f);
    const float h = getTextHeightForWidth (w);
    setSize ((int) w + image.getWidth(), juce::jmax ((int) h, image.getHeight()));
}

float MessageWithIcon::getTextHeightForWidth (float width) const
{
    return renderer->getHeightForWidth (width);
}

void MessageWithIcon::drawText (juce::Graphics& g, juce::Rectangle<float> area) const
{
    renderer->drawText (g, area);
}

void MessageWithIcon::paint (juce::Graphics& g)
{
    // The look-and-feel of the enclosing window decides at each paint, not the one given to the
    // constructor; without such a window or interface, the default drawing runs.
    if (auto* window = findParentComponentOfClass<juce::AlertWindow>())
    {
        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&window->getLookAndFeel()))
        {
            methods->paintMessage (*this, g);
            return;
        }
    }

    defaultMethods.paintMessage (*this, g);
}

} // namespace tovel
