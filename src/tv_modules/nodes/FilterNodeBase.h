#pragma once

#include "tv_modules/dsp/MultiChannelFilter.h"

#include <juce_core/juce_core.h>

namespace plexa::filters
{

// Least form until the filter nodes are built: the filter, the parameter list and the mode.
/** A node around one filter of the DSP library, for NV voices (the one-voice form holds one
    filter). Its parameters are "Frequency", "Q", "Gain", "Smoothing" and "Mode", in this
    order; "Mode" calls setMode. */
template <class FilterType, int NV>
class FilterNodeBase
{
public:
    enum Parameters
    {
        Frequency = 0,
        Q,
        Gain,
        Smoothing,
        Mode,
        numParameters
    };

    static juce::StringArray getParameterNames() { return { "Frequency", "Q", "Gain", "Smoothing", "Mode" }; }

    /** The "Mode" parameter: the value truncated toward zero becomes the filter's mode; the
        filter recomputes its coefficients in its next block (setType). [any thread] no lock */
    void setMode (double value) noexcept { filter.setType ((int) value); }

    /** Sets a parameter by index; only "Mode" reaches the filter in this form. */
    void setParameter (int index, double value) noexcept
    {
        if (index == Mode)
            setMode (value);
    }

    FilterType& getFilter() noexcept { return filter; }

private:
    FilterType filter;
};

} // namespace plexa::filters
