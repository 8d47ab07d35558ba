#include "MessageWithIcon.h"

#include "SharedFontSet.h"

namespace tovel
{

MessageWithIcon::MessageWithIcon (int kind, juce::LookAndFeel* laf, const juce::String& m) : iconKind (juce::jlimit (0, 3, kind)),
                                                                                             message (m)
{
    if (laf != nullptr)
        setLookAndFeel (laf);

    juce::TextLayout layout;
    layout.createLayout (createText(), (float) (defaultWidth - iconSize - gap));
    setSize (defaultWidth, juce::jmax (iconSize, (int) std::ceil (layout.getHeight())));
}

juce::AttributedString MessageWithIcon::createText() const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (message, SharedFontSet::copyRegularFont().withHeight (15.0f), findColour (juce::AlertWindow::textColourId, true));
    return s;
}

void MessageWithIcon::paint (juce::Graphics& g)
{
    static const juce::Colour colours[] = { juce::Colour (0xff3a6ea5), juce::Colour (0xffd8a02c), juce::Colour (0xff4a9a5a), juce::Colour (0xffc0392b) };
    static const char* symbols[] = { "i", "!", "?", "x" };

    const auto icon = juce::Rectangle<float> (0.0f, 0.0f, (float) iconSize, (float) iconSize).reduced (2.0f);
    g.setColour (colours[iconKind]);
    g.fillEllipse (icon);
    g.setColour (juce::Colours::white);
    g.setFont (SharedFontSet::copyBoldFont().withHeight (24.0f));
    g.drawText (symbols[iconKind], icon, juce::Justification::centred);

    juce::TextLayout layout;
    layout.createLayout (createText(), (float) (getWidth() - iconSize - gap));
    layout.draw (g, getLocalBounds().withTrimmedLeft (iconSize + gap).toFloat());
}

} // namespace tovel
