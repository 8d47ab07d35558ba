#include "core/tables/ModuleDisplayTexts.h"

#include "core/processors/Processor.h"
#include "tools/TempoSyncTable.h"

#include <cmath>

namespace tovel
{

juce::String ModuleDisplayTexts::nearestAsText (float x)
{
    // A frequency of 0 makes the LFO's cycle infinitely long: there is no number to show, and
    // converting infinity to an integer is undefined.
    if (! std::isfinite (x))
        return {};

    // nearbyint rounds halves to even in the default rounding mode; the clamp keeps the
    // conversion defined for absurdly large attribute values.
    constexpr double limit = 9.0e18;
    const auto rounded = juce::jlimit (-limit, limit, std::nearbyint ((double) x));
    return juce::String ((juce::int64) rounded);
}

ModuleDisplayTexts::TextFunction ModuleDisplayTexts::createEnvelopeTimeText (Processor* tableEnvelope, int timeAttribute)
{
    juce::WeakReference<Processor> module (tableEnvelope);

    return [module, timeAttribute] (float v) -> juce::String {
        if (auto* p = module.get())
            return nearestAsText (p->getAttribute (timeAttribute) * v) + " ms";

        return {};
    };
}

ModuleDisplayTexts::TextFunction ModuleDisplayTexts::createLfoCycleText (Processor* lfo)
{
    juce::WeakReference<Processor> module (lfo);

    return [module] (float v) -> juce::String {
        auto* p = module.get();

        if (p == nullptr)
            return {};

        const float frequency = p->getAttribute (LfoFrequency);

        if (p->getAttribute (LfoTempoSync) != 0.0f)
        {
            // Truncated like the LFO truncates it; the limit keeps the conversion defined (a value
            // past the last division still names "Invalid").
            const int division = std::isfinite (frequency) ? (int) juce::jlimit (-1.0f, (float) TempoSyncTable::numTempoDivisions, frequency) : -1;
            return nearestAsText (v * 100.0f) + "%" + " of " + TempoSyncTable::getTempoName (division);
        }

        const auto ms = nearestAsText ((1.0f / frequency) * v * 1000.0f);
        return ms.isEmpty() ? juce::String() : ms + " ms";
    };
}

ModuleDisplayTexts::TextFunction ModuleDisplayTexts::createMidiValueText()
{
    return [] (float v) { return nearestAsText (v * 127.0f); };
}

ModuleDisplayTexts::TextFunction ModuleDisplayTexts::createNotAssignedText()
{
    return [] (float) { return juce::String ("Not assigned"); };
}

juce::String ModuleDisplayTexts::getFrequencyText (float frequency)
{
    if (frequency < 30.0f)
        return juce::String (frequency, 1) + " Hz";

    if (frequency < 1000.0f)
        return juce::String (juce::roundToInt (frequency)) + " Hz";

    return juce::String (frequency / 1000.0f, 1) + " kHz";
}

} // namespace tovel
