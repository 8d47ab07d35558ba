/*
 * Copies each audio block into a ring buffer and exposes two settings, the display kind and the
 * ring size, as numbered attributes. Setting, saving and restoring go through these numbers, while
 * applyEffect feeds the ring and leaves the samples as they are.
 */
#include "AnalyserEffect.h"

namespace tovel
{

namespace
{
/** The integer a stored float truncates to, defined for every finite value. */
int truncated (float v) noexcept
{
    // Lies below the largest int, 2147483647, so the cast after the clamp cannot overflow: 3e9
    // becomes 2000000000, and -2.7 becomes -2.
    constexpr float intLimit = 2.0e9f;
    return (int) juce::jlimit (-intLimit, intLimit, v);
}
} // namespace

AnalyserEffect::AnalyserEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    addParameterName ("PreviewType");
    addParameterName ("BufferSize");
    completeModulationChainSetup();

    ringBuffer.setRequestedSize (defaultBufferSize);
}

AnalyserEffect::~AnalyserEffect() = default;

ProcessorDocumentation* AnalyserEffect::createDocumentation() const
{
    auto* d = new ProcessorDocumentation();
    d->title = getName();
    d->description = getDescription();
    d->attributes.add ({ PreviewType, "PreviewType", "PreviewType", "The index of the visualisation type.", {} });
    d->attributes.add ({ BufferSize, "BufferSize", "BufferSize", "The buffer size of the internal ring buffer.", {} });
    return d;
}

float AnalyserEffect::getAttribute (int index) const
{
    switch (index)
    {
        case PreviewType: return (float) previewType.load();
        // Reads the size the ring has now, not the last one requested; the two differ while a
        // resize is still pending.
        case BufferSize: return (float) ringBuffer.getCurrentSize();
        default: return -1.0f;
    }
}

juce::Range<float> AnalyserEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        case PreviewType: return { 0.0f, (float) SpectralAnalyser };
        case BufferSize: return { 0.0f, 32768.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void AnalyserEffect::setInternalAttribute (int index, float newValue)
{
    // Only NaN differs from itself. It must stop here, since the clamp in truncated would let it
    // through to an undefined int cast.
    if (newValue != newValue)
        return;

    if (index == PreviewType)
        previewType = truncated (newValue);
    else if (index == BufferSize)
        ringBuffer.setRequestedSize (truncated (newValue));
}

void AnalyserEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    ringBuffer.write (buffer, startSample, numSamples);
}

juce::ValueTree AnalyserEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("BufferSize", (double) getAttribute (BufferSize), nullptr);
    v.setProperty ("PreviewType", (double) getAttribute (PreviewType), nullptr);
    return v;
}

void AnalyserEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // The size first, as saved; a missing property counts as 0 like every effect attribute.
    restoreAttribute (v, "BufferSize", BufferSize, 0.0);
    // A tree without this property selects Goniometer (0), not the Oscilloscope that a new effect
    // starts with.
    restoreAttribute (v, "PreviewType", PreviewType, 0.0);
}

} // namespace tovel
