#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shared by the interface tests, which compile in batches: one definition of each helper.
namespace velmora::test
{
// The component's own painting with its children, on a transparent image of its size.
inline juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// What the component shows on screen, as the toolkit's snapshot gives it.
inline juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// The columns holding a pixel the test accepts, from the first to one past the last (empty when
// none does): where painted text or ink begins and ends.
template <typename PixelTest>
juce::Range<int> columnsWhere (const juce::Image& image, PixelTest accepts)
{
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (accepts (image.getPixelAt (x, y)))
            {
                if (first < 0)
                    first = x;

                last = x;
                break;
            }

    return { first, last + 1 };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace velmora::test
