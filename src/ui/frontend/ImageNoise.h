#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** Grey noise over an image. [message thread] */
struct ImageNoise
{
    /** Adds to red, green and blue of every pixel one uniform offset in
        [-amount * 128, amount * 128], each clamped to 0..255; alpha stays. Single-channel images
        are left alone. */
    static void addNoise (juce::Image& image, float amount);
};

} // namespace tovel
