#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel::ScriptingObjects
{

// Least form until the script graphics object is built: its noise operation.
/** The graphics object of a script panel's paint routine. */
class GraphicsObject
{
public:
    /** Adds grey noise to an image: per pixel one random r in [0, 1) from a freshly seeded
        generator gives the offset round((2r - 1) * amount * 128), added to red, green and blue
        (each clamped to 0..255); alpha stays. Single-channel images are left alone.
        [message thread] */
    static void addNoise (juce::Image& image, float amount);
};

} // namespace tovel::ScriptingObjects
