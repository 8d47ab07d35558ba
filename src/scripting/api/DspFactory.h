#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Where scripts find the DSP modules they create by name. */
struct DspFactory
{
    // Least form until the scripting API is built: an empty object scripts can hold.
    /** The object through which scripts reach the DSP module factories. */
    class LibraryLoader : public juce::DynamicObject
    {
    };
};

} // namespace tovel
