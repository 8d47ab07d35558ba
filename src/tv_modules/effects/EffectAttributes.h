#pragma once

#include "core/modulation/BufferedModulatorChain.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class Processor;

/** What the built-in effects share about their attributes: the state-tree round trip (one double
    property per attribute, named by its id) and the guard that keeps values from scripts, hosts
    and old presets from reaching the audio as something that is not a number.

    [message, loading or scripting thread] The tree functions allocate.
*/
struct EffectAttributes
{
    /** v itself when it lies in lo..hi, the nearer limit when it lies beyond (infinities
        included), fallback when it is not a number. [any thread] wait-free */
    static float limit (float v, float lo, float hi, float fallback) noexcept
    {
        return v != v ? fallback : juce::jlimit (lo, hi, v);
    }

    /** A modulation chain's value at a sample of the block: its control-rate buffer (one value
        per 8 samples) or, without one, its constant. [audio thread] wait-free */
    static float modulationValueAt (const BufferedModulatorChain& entry, int sample) noexcept
    {
        if (const float* values = entry.getCurrentValues())
            return values[sample / 8];

        return entry.getConstantValue();
    }

    /** Writes every attribute of p as a double property named by its id. */
    static void exportAll (const Processor& p, juce::ValueTree& v);

    /** Sets every attribute of p from v in index order, without notification; a missing property
        counts as 0. */
    static void restoreAll (Processor& p, const juce::ValueTree& v);
};

} // namespace tovel
