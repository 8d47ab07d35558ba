#include "tv_modules/midi/Transposer.h"

#include <cmath>

namespace tovel
{

namespace
{
// The event's transpose field is a signed byte.
constexpr int transposerFieldMin = -128;
constexpr int transposerFieldMax = 127;

int transposerAmountFrom (double value) noexcept
{
    // Not a number gives no transposition; anything else is cut to what the field holds
    // before the cast, which is undefined out of an int's range.
    if (! std::isfinite (value))
        return 0;

    return (int) juce::jlimit ((double) transposerFieldMin, (double) transposerFieldMax, value);
}
} // namespace

Transposer::Transposer (MainController* mc, const juce::String& id) : MidiProcessor (mc, id)
{
    addParameterName ("TransposeAmount");
}

float Transposer::getAttribute (int) const
{
    return (float) transposeAmount.load();
}

void Transposer::setInternalAttribute (int, float newValue)
{
    transposeAmount.store (transposerAmountFrom (newValue));
}

juce::ValueTree Transposer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    v.setProperty ("TransposeAmount", (double) transposeAmount.load(), nullptr);
    return v;
}

void Transposer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    transposeAmount.store (transposerAmountFrom ((double) v.getProperty ("TransposeAmount", 0.0)));
}

void Transposer::processEvent (TovelEvent& e)
{
    if (! e.isNoteOn())
        return;

    const int sum = e.getTransposeAmount() + transposeAmount.load (std::memory_order_relaxed);
    e.setTransposeAmount (juce::jlimit (transposerFieldMin, transposerFieldMax, sum));
}

} // namespace tovel
