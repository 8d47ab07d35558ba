#include "MessageWithIcon.h"

#include "EmbeddedLookAndFeelData.h"

namespace tovel
{

void MessageWithIcon::LookAndFeelMethods::paintMessage (MessageWithIcon& m, juce::Graphics& g)
{
    const auto icon = createIcon (m.getIconType());

    if (icon.isValid())
        g.drawImageAt (icon, 0, 0);

    g.setColour (juce::Colour (0xff999999));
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
                                                                                             message (m)
{
    image = defaultMethods.createIcon (iconType);
    style = defaultMethods.getAlertWindowMarkdownStyleData();

    if (laf != nullptr)
    {
        setLookAndFeel (laf);
        style.f = laf->getAlertWindowFont();
        style.boldFont = laf->getAlertWindowTitleFont();

        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (laf))
        {
            style = methods->getAlertWindowMarkdownStyleData();
            image = methods->createIcon (iconType);
        }
    }

    const float w = juce::jmin ((float) maxTextWidth, style.f.withHeight (style.fontSize).getStringWidthFloat (message) + 30.0f);
    const float h = getTextHeightForWidth (w);
    setSize ((int) w + image.getWidth(), juce::jmax ((int) h, image.getHeight()));
}

juce::AttributedString MessageWithIcon::createText() const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (message, style.f.withHeight (style.fontSize), style.textColour);
    return s;
}

const juce::TextLayout& MessageWithIcon::getLayout (float width) const
{
    // A long message (a log, a list of errors) takes long to lay out; every repaint of the
    // window's buttons would do it again.
    if (width != layoutWidth)
    {
        layout.createLayout (createText(), width);
        layoutWidth = width;
    }

    return layout;
}

float MessageWithIcon::getTextHeightForWidth (float width) const
{
    return getLayout (width).getHeight();
}

void MessageWithIcon::drawText (juce::Graphics& g, juce::Rectangle<float> area) const
{
    getLayout (area.getWidth()).draw (g, area);
}

void MessageWithIcon::paint (juce::Graphics& g)
{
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
