/*
 * Paints a badge through whichever look-and-feel is in force, looking it up at each paint. The
 * default one is a member of the badge, so the constructor installs it and the destructor detaches
 * it.
 */
#include "NumberTag.h"

#include "SharedFontSet.h"

namespace tovel
{

void NumberTag::LookAndFeelMethods::drawNumberTag (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area, int offset, int size, int number)
{
    if (number < 1)
        return;

    // With offset 3 and size 14, a 40 x 40 area gives the square (3, 3, 14, 14).
    const auto r = area.reduced (offset).removeFromTop (size).removeFromLeft (size);
    const auto rf = r.toFloat();

    juce::DropShadow shadow (c.withAlpha (0.3f), 2 * offset, {});
    shadow.drawForRectangle (g, rf.toNearestInt());

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawRoundedRectangle (rf.reduced (1.0f), 4.0f, 1.0f);

    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText (juce::String (number), rf, juce::Justification::centred, false);
}

NumberTag::NumberTag()
{
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&defaultLookAndFeel);
}

NumberTag::~NumberTag()
{
    // Members are destroyed before the Component base, which must not be left pointing at a dead
    // look-and-feel.
    setLookAndFeel (nullptr);
}

void NumberTag::setNumber (int newNumber)
{
    if (newNumber != number)
    {
        number = newNumber;
        repaint();
    }
}

void NumberTag::paint (juce::Graphics& g)
{
    if (number == 0)
        return;

    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawNumberTag (g, colour, getLocalBounds(), juce::roundToInt (offset), juce::roundToInt (size), number);
}

} // namespace tovel
