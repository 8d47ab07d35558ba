#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** The interface's few fixed grey tones, the colour ids the engine's widgets carry and the
    signal colour. [any thread] */
struct ColourScheme
{
    /** 1: 0xff666666, 2: 0xff414141, 3: 0xff3d3d3d; any other id (callers pass 0): 0xff515151. */
    static juce::Colour getColour (int id) noexcept;

    /** The colour ids an engine widget sets on itself: its background, its background
        gradient's top and bottom, its outline, its text and icons. */
    static constexpr int widgetBackgroundColourId = (int) 0xff123532u;
    static constexpr int widgetGradientTopColourId = (int) 0xff123533u;
    static constexpr int widgetGradientBottomColourId = (int) 0xff123534u;
    static constexpr int widgetOutlineColourId = (int) 0xff123535u;
    static constexpr int widgetTextColourId = (int) 0xff123536u;

    /** What a widget without these colours draws with. */
    static constexpr juce::uint32 defaultGradientTop = 0x66333333, defaultGradientBottom = 0xfb111111;
    static juce::Colour getDefaultOutlineColour() noexcept { return juce::Colours::white.withAlpha (0.3f); }

    /** The engine's highlight: toggled property buttons, text selections, badge shadows. */
    static constexpr juce::uint32 signalColour = 0xff90ffb1;
};

} // namespace tovel
